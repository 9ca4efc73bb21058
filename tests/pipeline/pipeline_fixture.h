// SPDX-License-Identifier: MIT
// Shared set-up of the pipeline tests: a sandbox with its own program folder,
// save folder, fake run host and site settings; a shop page made for the
// tests; and a reader for the folder tree a run leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "pipeline/download_worker.h"
#include "pipeline/run_context.h"
#include "pipeline/run_host.h"
#include "pipeline/run_options.h"
#include "pipeline/worker_control.h"
#include "site/site_profile.h"
#include "support/test_server.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix::testing {

namespace fs = std::filesystem;

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The name of the record of whole files a run keeps in a product folder.
inline const char* const kSavedRecord = ".skupix.saved";

// Everything under root by its path relative to root ("/"-separated, UTF-8):
// files map to their bytes, folders end in "/" and map to "". The records
// of whole files are left out; the tests of them read them themselves.
inline std::map<std::string, std::string> folder_tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->path().filename() == kSavedRecord) continue;
    if (it->is_directory()) {
      tree[rel + "/"] = "";
    } else {
      tree[rel] = file_bytes(it->path());
    }
  }
  return tree;
}

// UTF-8 form of a GBK text, for readable failure messages and native names.
inline std::string u8(std::string_view gbk_text) { return gbk_to_utf8(gbk_text); }

// A product page in the shop's layout, written as UTF-8 source text.
struct ShopPage {
  struct Swatch {
    std::string sku;
    std::string name;
    std::string image;  // swatch address without the leading "//"
  };
  std::string charset = "gbk";           // declared in the page's meta tag
  std::string title;                     // empty: no title tag
  std::string main_sku;                  // empty: no mainSkuId marker
  std::string page_host;                 // canonical link host
  std::string page_sku;                  // empty: no canonical link
  std::vector<std::string> thumbnails;   // src values of the main images
  std::vector<Swatch> swatches;          // in the attribute default's layout
  std::vector<std::string> description;  // description image addresses ("//img...")

  std::string utf8() const {
    std::string p =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
        "\" />\n";
    if (!title.empty()) p += "<title>" + title + "</title>\n";
    if (!page_sku.empty()) p += "<link rel=\"canonical\" href=\"//" + page_host + "/" + page_sku + ".html\"/>\n";
    p += "<script>\nvar pageConfig = {\n  product: {\n";
    if (!main_sku.empty()) p += "    mainSkuId:'" + main_sku + "',\n";
    p += "    name: 'x'\n  }\n};\n</script>\n</head>\n<body>\n<div class=\"thumbnails\"><ul>\n";
    for (const auto& t : thumbnails) p += "<li><img alt='' src='" + t + "' data-url='x' data-img='1'></li>\n";
    p += "</ul></div>\n<div id=\"choose-attr-1\" class=\"li p-choose\">\n";
    for (const auto& s : swatches) {
      p += "            <div class=\"item  \" data-sku=\"" + s.sku + "\" data-value=\"" + s.name + "\">\n";
      p += "                <b></b>\n";
      p += "                <a href=\"#none\" clstag=\"shangpin|keycount|product|yanse-" + s.name + "\">\n";
      p += "                    <img data-img=\"1\" src=\"//" + s.image + "\" width=\"40\" height=\"40\"><i>" + s.name +
           "</i>\n";
      p += "                </a>\n            </div>\n";
    }
    p += "</div>\n<div id=\"J-detail-content\">\n";
    for (const auto& d : description) p += "<p><img src=\"" + d + "\" alt=\"\"></p>\n";
    p += "</div>\n</body>\n</html>\n";
    return p;
  }
  // The page as the shop serves it: GBK, or UTF-8 when it declares so.
  std::string bytes() const { return charset == "gbk" ? gbk(utf8()) : utf8(); }
};

// The run host of the pipeline tests: the options of the next run are set
// by the test, what a run reports is recorded. The worker thread and the
// test thread use it at once.
class FakeRunHost final : public RunHost {
 public:
  void log(std::string_view text) override {
    std::lock_guard lock(mutex_);
    log_ += text;
  }
  void run_finished() override {
    std::lock_guard lock(mutex_);
    ++finished_;
  }
  void progress(const ProgressEvent& event) override {
    std::function<void(const ProgressEvent&)> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      hook = on_progress_;
    }
    if (hook) hook(event);
  }
  // Called on the worker thread after each event is recorded.
  void on_progress(std::function<void(const ProgressEvent&)> hook) { put(on_progress_, std::move(hook)); }

  // The address box's text, split as the window splits it.
  void set_addresses(std::string_view t) { put(addresses_, Text(t)); }
  void set_patterns(std::string_view t) { put(patterns_, Text(t)); }
  void set_save_folder(std::string_view t) { put(save_folder_, Text(t)); }
  void set_attribute(bool on) { put(attribute_, on); }
  void set_description(bool on) { put(description_, on); }
  void set_variants(bool on) { put(variants_, on); }
  void set_video(bool on) { put(video_, on); }
  void set_jobs(int n) { put(jobs_, n); }
  void set_retries(int n) { put(retries_, n); }
  void set_skip_existing(bool on) { put(skip_existing_, on); }
  void set_metadata(bool on) { put(metadata_, on); }
  void set_report_file(std::string_view gbk_path) { put(report_file_, Text(gbk_path)); }
  // Sets what the setters above do not reach, on each run's options.
  void adjust_options(std::function<void(RunOptions&)> adjust) { put(adjust_, std::move(adjust)); }

  // The options of a run started now.
  RunOptions options(const SiteSettings& site, const RunFolders& folders) {
    std::lock_guard lock(mutex_);
    RunOptions o;
    o.addresses = address_list(address_box_lines(addresses_));
    o.patterns = patterns_;
    o.save_folder = save_folder_;
    o.attribute_images = attribute_;
    o.description_images = description_;
    o.colour_variants = variants_;
    o.main_video = video_;
    o.jobs = jobs_;
    o.retries = retries_;
    o.skip_existing = skip_existing_;
    o.product_metadata = metadata_;
    o.report_file = report_file_;
    o.site = site;
    o.folders = folders;
    if (adjust_) adjust_(o);
    return o;
  }

  Text log_text() { return get(log_); }
  int finished() { return get(finished_); }
  std::vector<ProgressEvent> events() { return get(events_); }

 private:
  template <class T>
  T get(const T& value) {
    std::lock_guard lock(mutex_);
    return value;
  }
  template <class T>
  void put(T& slot, T value) {
    std::lock_guard lock(mutex_);
    slot = std::move(value);
  }

  std::mutex mutex_;
  Text addresses_, patterns_, save_folder_, log_, report_file_;
  bool attribute_ = true, description_ = true, variants_ = false, video_ = false;
  bool skip_existing_ = false, metadata_ = false;
  int jobs_ = 1;
  int retries_ = 0;
  int finished_ = 0;
  std::vector<ProgressEvent> events_;
  std::function<void(const ProgressEvent&)> on_progress_;
  std::function<void(RunOptions&)> adjust_;
};

// The worker on a thread of its own, with a run context of its own over the
// fixture's host; setup may change the context before the run. A run left
// paused by a failing test is stopped before the join.
class WorkerRun {
 public:
  WorkerRun(FakeRunHost& host, const SiteSettings& site, const Text& program_folder,
            std::shared_ptr<WorkerControl> control = std::make_shared<WorkerControl>(), RetryTiming timing = {},
            std::function<void(RunContext&)> setup = {})
      : control_(std::move(control)) {
    thread_ = std::thread([this, &host, options = host.options(site, {program_folder, program_folder}), timing,
                           setup = std::move(setup)] {
      HttpClient http;
      RunContext ctx(options, host, *control_, http);
      ctx.set_retry_timing(timing);
      if (setup) setup(ctx);
      download_worker(ctx);
      finished_ = true;
    });
  }
  ~WorkerRun() {
    control_->stop();
    thread_.join();
  }
  WorkerRun(const WorkerRun&) = delete;
  WorkerRun& operator=(const WorkerRun&) = delete;
  bool finished() const { return finished_; }
  bool wait(int ms = 20000) const {
    return wait_until([this] { return finished(); }, ms);
  }
  WorkerControl& control() { return *control_; }

 private:
  std::shared_ptr<WorkerControl> control_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A program folder and a save folder of their own, a fake host with the
// attribute and description images on, and the site settings of the real
// shop until a test points them elsewhere.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override { host_.set_save_folder(utf8_to_gbk(save_.path())); }

  void set_hosts(const std::string& page_host, const std::string& image_domain, const std::string& ca_file = {}) {
    site_.product_page_host = page_host;
    site_.image_host_domain = image_domain;
    site_.ca_file = utf8_to_gbk(ca_file);
  }

  // A fresh run context over the host, with the host's options and the site
  // settings as they are now; it stays valid until the next call.
  RunContext& ctx() {
    context_ = std::make_unique<RunContext>(host_.options(site_, RunFolders{home_text(), home_text()}), host_, control_,
                                            http_);
    return *context_;
  }

  fs::path home_dir() const { return home_.path(); }
  fs::path save_dir() const { return save_.path(); }
  Text home_text() const { return utf8_to_gbk(home_.path()); }
  Text save_text() const { return utf8_to_gbk(save_.path()); }

  TempDir home_;
  TempDir save_;
  FakeRunHost host_;
  SiteSettings site_;
  WorkerControl control_;
  HttpClient http_;
  std::unique_ptr<RunContext> context_;
};

}  // namespace skupix::testing
