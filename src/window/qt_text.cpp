// SPDX-License-Identifier: MIT
#include "window/qt_text.h"

#include "text/gbk.h"

namespace skupix {

QString to_qstring(std::string_view gbk_text) { return QString::fromStdU16String(gbk_to_utf16(gbk_text)); }

Text from_qstring(const QString& s) { return utf16_to_gbk(s.toStdU16String()); }

QString control_object_name(std::string_view control) {
  // Control names are UTF-8, unlike the GBK texts converted above; the size is passed because a
  // string_view need not end in a null.
  return QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
}

QString to_widget_lines(std::string_view gbk_text) {
  QString s = to_qstring(gbk_text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

Text from_widget_lines(const QString& s) {
  QString lines = s;
  // Expects bare "\n" as line ends: a "\r\n" already in s would become "\r\r\n".
  lines.replace(QChar('\n'), QStringLiteral("\r\n"));
  return from_qstring(lines);
}

}  // namespace skupix
