// SPDX-License-Identifier: MIT
#include "http/detail/cookies.h"

#include <gtest/gtest.h>

#include "text/gbk.h"

namespace skupix {
namespace {

// Checks how cookies get from a response's header lines into a jar. collect_cookies cuts each
// Set-Cookie line at its first semicolon and joins the pairs with "; ", the form in which
// merge_cookies takes its two lists. The last test covers the lookups by name or whole item and
// the removal of repeats.
TEST(CollectCookies, TakesNameValueOfEverySetCookieLine) {
  struct Case {
    const char* block;
    const char* expected;
  } cases[] = {
      {"Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nContent-Type: text/html\r\n\r\n", "a=1; b=2"},
      {"Content-Type: text/html\r\n\r\n", ""},
      {"", ""},
      // Only the exact letter case counts; http_request rewrites the names first.
      {"set-cookie: a=1\r\nSet-Cookie:   b=2   ; HttpOnly\r\n", "b=2"},
      {"Set-Cookie: e=\r\n", "e="},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_cookies(c.block), c.expected) << c.block;
}

// A fresh name replaces the jar's cookie, and the exact lower-case value "deleted" removes it.
// Inside the jar the first of a name wins, so "a=1; a=2" gives "a=1", but fresh cookies drop only
// exact repeats, so "x=1; x=2" stays whole.
TEST(MergeCookies, NewCookiesFirstThenOldOnesWithoutDeletedOrRepeated) {
  struct Case {
    const char* jar;
    const char* fresh;
    const char* merged;
    const char* fresh_after;
  } cases[] = {
      {"a=1; b=2", "b=3", "b=3; a=1", "b=3"},
      {"a=1", "a=deleted", "", "a=deleted"},
      {"a=1; a=2", "", "a=1", ""},
      {"a = 1 ; b=x y", "", "a=1; b=xy", ""},
      {"", "x=1; x=2", "x=1; x=2", "x=1;x=2"},
      {"", "x=1;x=1", "x=1", "x=1;x=1"},
      {"flag", "flag=1", "flag=1", "flag=1"},
      {"a=Deleted", "", "a=Deleted", ""},
      {"", "", "", ""},
      {"a=1;b=2;", "c=3", "c=3; a=1; b=2", "c=3"},
      {"b=1; a=deleted", "", "b=1", ""},
  };
  for (const auto& c : cases) {
    // Both arguments are changed by the call, so each case needs its own copies: the jar takes the
    // merged list, and fresh loses its spaces but keeps its repeats.
    Text jar = c.jar;
    Text fresh = c.fresh;
    const Text returned = merge_cookies(jar, fresh);
    EXPECT_EQ(jar, c.merged) << c.jar << " + " << c.fresh;
    EXPECT_EQ(returned, c.merged) << c.jar << " + " << c.fresh;
    EXPECT_EQ(fresh, c.fresh_after) << c.jar << " + " << c.fresh;
  }
}

TEST(MergeCookies, RemovesFullWidthSpacesToo) {
  // In GBK the full-width space is two bytes, so stripping ASCII spaces alone would leave it in
  // the name.
  Text jar = gbk("a=1;\u3000b\u3000=2");
  Text fresh;
  EXPECT_EQ(merge_cookies(jar, fresh), "a=1; b=2");
}

TEST(CookieHelpers, NamesListsAndDuplicates) {
  EXPECT_EQ(cookie_name(" sid =abc=d"), "sid");
  EXPECT_EQ(cookie_name("flag"), "flag");
  EXPECT_EQ(cookie_name(""), "");
  const TextArray items = {"a=1", "B=2", "c"};
  EXPECT_TRUE(has_cookie(items, "B"));
  EXPECT_FALSE(has_cookie(items, "b"));  // letter case matters
  EXPECT_TRUE(has_cookie(items, "c"));
  EXPECT_FALSE(has_cookie({}, ""));
  // Positions count from 1, and -1 means absent.
  EXPECT_EQ(index_in_list(items, "B=2"), 2);
  EXPECT_EQ(index_in_list(items, "b=2"), -1);
  EXPECT_EQ(index_in_list({"x", "x"}, "x"), 1);
  EXPECT_EQ(remove_duplicates("a=1; b=2; a=1; a=2", "; "), "a=1; b=2; a=2");
  EXPECT_EQ(remove_duplicates("", "; "), "");
  EXPECT_EQ(remove_duplicates("x|x|y", "|"), "x|y");
}

}  // namespace
}  // namespace skupix
