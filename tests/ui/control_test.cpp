// SPDX-License-Identifier: MIT
// The in-memory control state, the download buttons' rows and the events
// hook.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_control_state.h"
#include "support/test_server.h"
#include "text/gbk.h"
#include "ui/control_state.h"
#include "ui/events.h"

namespace skupix {
namespace {

using namespace std::string_literals;
using namespace skupix::literals;
namespace ctl = controls;

// ---- Control state ---------------------------------------------------------

TEST(MemoryControlState, UnknownNamesReadAsDefaultsAndValuesRoundTrip) {
  // No control has to be registered first: a name that was never set reads as empty text,
  // unchecked, hidden, page 0 or size 0 by 0.
  MemoryControlState state;
  EXPECT_EQ(state.get_text(ctl::编辑框_目标网址), "");
  EXPECT_FALSE(state.get_checked(ctl::选择框_属性图));
  EXPECT_FALSE(state.is_visible(ctl::按钮_暂停线程));
  EXPECT_EQ(state.get_page(ctl::选择夹1), 0);
  EXPECT_EQ(state.get_size(ctl::超文本浏览框_论坛), (Size{0, 0}));

  // The blank line between the addresses must survive, since the box is later split into lines.
  const Text addresses = "https://a/1.html\r\n\r\nhttps://a/2.html"s;
  state.set_text(ctl::编辑框_目标网址, addresses);
  state.set_checked(ctl::选择框_属性图, true);
  state.set_visible(ctl::按钮_暂停线程, true);
  state.set_page(ctl::选择夹1, 2);
  state.set_size(ctl::超文本浏览框_论坛, {640, 480});
  EXPECT_EQ(state.get_text(ctl::编辑框_目标网址), addresses);
  EXPECT_TRUE(state.get_checked(ctl::选择框_属性图));
  EXPECT_TRUE(state.is_visible(ctl::按钮_暂停线程));
  EXPECT_EQ(state.get_page(ctl::选择夹1), 2);
  EXPECT_EQ(state.get_size(ctl::超文本浏览框_论坛), (Size{640, 480}));
  // Names are kept apart.
  EXPECT_EQ(state.get_text(ctl::编辑框_保存位置), "");
  EXPECT_FALSE(state.get_checked(ctl::选择框_描述图));

  // Going back to false shows that the setters overwrite the value and do not just switch it on.
  state.set_checked(ctl::选择框_属性图, false);
  state.set_visible(ctl::按钮_暂停线程, false);
  EXPECT_FALSE(state.get_checked(ctl::选择框_属性图));
  EXPECT_FALSE(state.is_visible(ctl::按钮_暂停线程));
}

TEST(MemoryControlState, LogAppendsAtTheEndAndTellsTheListener) {
  MemoryControlState state;
  std::vector<std::string> heard;
  // The listener reads the state itself: it must be called outside the lock.
  state.set_log_listener([&](std::string_view text) {
    heard.emplace_back(text);
    // The log must already end with the new text when the listener runs, so the append comes first
    // and the call second.
    EXPECT_EQ(state.log_text().substr(state.log_text().size() - text.size()), text);
  });
  state.log_append("\r\n获取标题："_gbk);
  state.log_append("");  // changes nothing, tells nobody
  state.log_append("abc");
  EXPECT_EQ(state.log_text(), concat("\r\n获取标题："_gbk, "abc"));
  // The log has no store of its own as far as readers can tell: the text of this box and
  // log_text() are the same.
  EXPECT_EQ(state.get_text(ctl::编辑框_操作记录), state.log_text());
  EXPECT_EQ(heard, (std::vector<std::string>{"\r\n获取标题："_gbk, "abc"}));

  std::vector<std::pair<std::string, bool>> shown;
  state.set_visibility_listener([&](std::string_view control, bool visible) {
    shown.emplace_back(control, visible);
    // As with the log, the new value is stored before the listener hears of it.
    EXPECT_EQ(state.is_visible(control), visible);
  });
  // Setting the same value again is reported again. The tests of whole button rows depend on this,
  // because a row also sets buttons that already have the wanted value.
  state.set_visible(ctl::按钮_结束下载, true);
  state.set_visible(ctl::按钮_结束下载, true);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back(), (std::pair<std::string, bool>{std::string(ctl::按钮_结束下载), true}));
}

TEST(MemoryControlState, TwoThreadsAtOnceLoseNothingAndListenerSeesTheLogOrder) {
  MemoryControlState state;
  std::string heard;  // only touched by the listener, which appends are serialised around
  state.set_log_listener([&](std::string_view text) { heard.append(text); });
  constexpr int kLines = 2000;
  // Besides logging, each thread writes one shared control and reads another, so that different
  // kinds of calls compete for the state at the same time.
  auto writer = [&](char tag) {
    for (int i = 0; i < kLines; ++i) {
      state.log_append(std::string(3, tag));
      state.set_text(ctl::编辑框_保存位置, std::string(1, tag));
      (void)state.get_checked(ctl::选择框_描述图);
    }
  };
  std::thread worker(writer, 'w');
  writer('u');
  // Both heard and the log may be read only after the join, when no thread can append any more.
  worker.join();
  const Text log = state.log_text();
  // Two writers with 2000 appends of 3 bytes make 12000 bytes; a lost append would leave the log
  // shorter.
  EXPECT_EQ(log.size(), 2u * kLines * 3);
  EXPECT_EQ(heard, log);
  // Appends never interleave inside one text.
  for (std::size_t i = 0; i < log.size(); i += 3) ASSERT_EQ(log.substr(i, 3), std::string(3, log[i]));
}

// Each row of the download buttons, in the order the handlers set them.
TEST(ButtonRows, SetTheirButtonsInOrder) {
  using Row = std::vector<std::pair<std::string, bool>>;
  // The paused and resumed rows set three buttons and leave 按钮_结束下载 alone, so it keeps the
  // visibility it got from the running row and a paused run can still be stopped.
  const struct {
    void (*show)(ControlState&);
    Row row;
  } cases[] = {
      {show_idle_buttons,
       {{"按钮_开始下载", true}, {"按钮_暂停线程", false}, {"按钮_继续下载", false}, {"按钮_结束下载", false}}},
      {show_running_buttons,
       {{"按钮_开始下载", false}, {"按钮_暂停线程", true}, {"按钮_继续下载", false}, {"按钮_结束下载", true}}},
      {show_paused_buttons, {{"按钮_开始下载", false}, {"按钮_暂停线程", false}, {"按钮_继续下载", true}}},
      {show_resumed_buttons, {{"按钮_开始下载", false}, {"按钮_暂停线程", true}, {"按钮_继续下载", false}}},
  };
  for (const auto& c : cases) {
    // A new state for each row keeps one row's values out of the next. The order of the calls is
    // compared too, not just the final visibility.
    MemoryControlState state;
    Row seen;
    state.set_visibility_listener([&seen](std::string_view name, bool visible) { seen.emplace_back(name, visible); });
    c.show(state);
    EXPECT_EQ(seen, c.row);
  }
}

// The hook is called three times, before, during and after a handler is set, and only the middle
// call may count.
TEST(PendingEvents, HookIsCalled) {
  process_pending_events();  // no handler: nothing happens
  int calls = 0;
  set_pending_events_handler([&] { ++calls; });
  process_pending_events();
  // The handler holds a reference to the local calls, and the hook is reached through free
  // functions that outlast this test, so it must be taken out before the test returns.
  set_pending_events_handler(nullptr);
  process_pending_events();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace skupix
