// SPDX-License-Identifier: MIT
// The edge between GBK texts and Qt strings.
#pragma once

#include <QString>
#include <string_view>

#include "text/text.h"

namespace skupix {

QString to_qstring(std::string_view gbk_text);
Text from_qstring(const QString& s);
// Control names are UTF-8 in the source, as are the widgets' object names.
QString control_object_name(std::string_view control);

// Multi-line edit boxes hold "\r\n" line breaks in their texts; the widgets
// hold "\n".
QString to_widget_lines(std::string_view gbk_text);
Text from_widget_lines(const QString& s);

}  // namespace skupix
