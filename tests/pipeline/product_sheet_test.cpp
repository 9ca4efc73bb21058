// SPDX-License-Identifier: MIT
// The product sheet's text form, and the run context's pause and stop.
#include "pipeline/product_sheet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/pipeline_fixture.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

// Writes a filled sheet, compares the text exactly, then reads it back and checks the fields, so
// both directions must agree on one format.
TEST(ProductSheet, WritesTheTaggedTextAndReadsItBack) {
  ProductSheet sheet;
  sheet.title = "标题"_gbk;
  sheet.main_images = TextArray{"img.test/a.jpg", "img.test/b.jpg"};
  sheet.attribute_images = std::vector<ProductSheet::AttributeImage>{{"11", "http://img.test/r.jpg", "红"_gbk, true},
                                                                     {"12", "http://img.test/g.jpg", "绿"_gbk, true}};
  sheet.description_images = TextArray{"http://img.test/d.jpg"};
  sheet.main_sku = "10";
  sheet.page_sku = "11";
  sheet.variants = std::vector<ProductSheet::Variant>{{"12", "绿"_gbk}};
  const Text text = sheet.write();
  // Each main image line ends in a line break, the last one too, and another break follows the
  // closing tag. Attribute lines only have a break between them.
  EXPECT_EQ(u8(text), u8("<标题>标题</标题><主图>img.test/a.jpg\r\nimg.test/b.jpg\r\n</主图>\r\n"
                         "<属性图>11----http://img.test/r.jpg----红\r\n12----http://img.test/g.jpg----绿</属性图>"
                         "<描述图>http://img.test/d.jpg</描述图><mainskuid>10</mainskuid><skuid>11</skuid>"
                         "<otherskuid>12----绿</otherskuid>"_gbk));

  const ProductSheet back = ProductSheet::read(text);
  EXPECT_EQ(back.title, sheet.title);
  EXPECT_EQ(back.main_images, sheet.main_images);
  ASSERT_TRUE(back.attribute_images);
  ASSERT_EQ(back.attribute_images->size(), 2u);
  EXPECT_EQ((*back.attribute_images)[1].address, "http://img.test/g.jpg");
  EXPECT_EQ((*back.attribute_images)[1].name, "绿"_gbk);
  EXPECT_EQ(back.description_images, sheet.description_images);
  EXPECT_EQ(back.main_sku, "10");
  EXPECT_EQ(back.page_sku, "11");
  ASSERT_TRUE(back.variants);
  ASSERT_EQ(back.variants->size(), 1u);
  EXPECT_EQ((*back.variants)[0].sku, "12");
  // Writing the result again also covers what the checks above skip, such as the first attribute
  // image and the variant's name.
  EXPECT_EQ(back.write(), text);
}

TEST(ProductSheet, ElementsNotAskedForAreNotWritten) {
  ProductSheet sheet;
  sheet.title = "t";
  EXPECT_EQ(sheet.write(), "<标题>t</标题><mainskuid>-1</mainskuid><skuid>-1</skuid>"_gbk);
  // A list that is set but empty is not the same as an unset one: it writes an empty element,
  // while the description and variants, still unset, write nothing.
  sheet.main_images = TextArray{};
  sheet.attribute_images = std::vector<ProductSheet::AttributeImage>{};
  EXPECT_EQ(sheet.write(),
            "<标题>t</标题><主图></主图>\r\n<属性图></属性图><mainskuid>-1</mainskuid><skuid>-1</skuid>"_gbk);
}

// What the text form cannot carry reads back as the text says: a line with
// other than three fields keeps its number but has no image, and a variant
// line with other than two fields is left out.
TEST(ProductSheet, LinesWithTheWrongNumberOfFields) {
  // The attribute lines have two, four, no and three fields, so only the last is well formed. The
  // variant lines have three, one, no and two, so only SKU 4 survives.
  const ProductSheet sheet = ProductSheet::read(
      "<属性图>a----b\r\n1----http://x----名----字\r\n\r\n2----http://y----好</属性图>"
      "<otherskuid>3----a----b\r\nnone\r\n\r\n4----好</otherskuid>"_gbk);
  ASSERT_TRUE(sheet.attribute_images);
  const auto& a = *sheet.attribute_images;
  // The blank line counts as an entry too, which keeps the later images at their own numbers.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_FALSE(a[0].well_formed);
  EXPECT_FALSE(a[1].well_formed);
  EXPECT_FALSE(a[2].well_formed);
  EXPECT_TRUE(a[3].well_formed);
  EXPECT_EQ(a[3].address, "http://y");
  ASSERT_TRUE(sheet.variants);
  ASSERT_EQ(sheet.variants->size(), 1u);
  EXPECT_EQ((*sheet.variants)[0].sku, "4");
  // A missing list element reads as unset, a missing SKU as empty text rather than the -1 a fresh
  // sheet writes.
  EXPECT_FALSE(sheet.main_images);
  EXPECT_EQ(sheet.main_sku, "");
}

class RunContextTest : public PipelineTest {};

TEST_F(RunContextTest, StopIsFinalAndSilencesTheLog) {
  RunContext& run = ctx();
  EXPECT_TRUE(run.log("a"));
  control_.stop();
  // Must come before the next log call, since that call is the checkpoint that notices the stop.
  EXPECT_FALSE(run.stopped()) << "seen only at the next checkpoint";
  EXPECT_FALSE(run.log("b"));
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.checkpoint());
  EXPECT_EQ(host_.log_text(), "a");
  // The transfer callback sees the same stop.
  EXPECT_FALSE(run.request_args(5).proceed());
}

TEST_F(RunContextTest, PauseHoldsTheNextStepUntilResumed) {
  control_.suspend();
  std::atomic<bool> logged{false};
  // ctx() is evaluated here on the test's thread; the worker only uses the reference.
  std::thread worker([&logged, &run = ctx()] {
    run.log("after pause");
    // Set only once log() has returned, so false means the call is still held.
    logged = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(logged.load());
  EXPECT_EQ(host_.log_text(), "");
  // Must precede join(), which would otherwise wait forever on the paused worker.
  control_.resume();
  worker.join();
  EXPECT_EQ(host_.log_text(), "after pause");
}

}  // namespace
}  // namespace skupix::testing
