// SPDX-License-Identifier: MIT
// What reading a large description document costs in memory: every
// allocation of this program is counted, and the most held at once while
// the document is read is compared with the document's size.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "site/site_profile.h"

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t now = g_held += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  g_held -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
#endif

namespace skupix {
namespace {

// The most held at once while the document is read, beyond what was held
// before.
std::size_t peak_while_reading(const std::string& body, std::optional<Text>& content) {
#if defined(__GLIBC__)
  const std::size_t before = g_held.load();
  g_peak = before;
  content = default_site_profile().description_content(body, "application/json");
  return g_peak.load() - before;
#else
  content = default_site_profile().description_content(body, "application/json");
  return 0;
#endif
}

// A document of 4 MB, mostly small nested arrays beside a content of 1 MB:
// reading it holds less than twice its size (the content and its tokens).
TEST(DescriptionMemory, ALargeDocumentCostsAboutItsContent) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "counts allocations with glibc's malloc_usable_size";
#endif
  std::string body = R"({"content":")" + std::string(1 << 20, 'x') + R"(","date":[)";
  while (body.size() < (std::size_t{4} << 20)) body += "[[1,2],[3,[4]]],";
  body += "0]}";
  std::optional<Text> content;
  const std::size_t peak = peak_while_reading(body, content);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->size(), std::size_t{1} << 20);
  EXPECT_LT(peak, 2 * body.size()) << "peak " << peak << " bytes for a document of " << body.size();
}

}  // namespace
}  // namespace skupix
