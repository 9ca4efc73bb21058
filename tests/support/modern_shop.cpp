// SPDX-License-Identifier: MIT
#include "support/modern_shop.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

namespace skupix::testing {

namespace {

using Json = nlohmann::json;

// The page script's signature: FNV-1a over "query|time", 8 hex digits.
std::string signature(const std::string& query, const std::string& time) {
  std::uint32_t h = 0x811c9dc5u;
  for (const char c : query + "|" + time) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  char out[9];
  std::snprintf(out, sizeof out, "%08x", h);
  return out;
}

std::string cookie_value(const httplib::Request& req, const std::string& name) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = cookies.find(key, at)) != std::string::npos) {
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const std::size_t end = cookies.find(';', at);
      return cookies.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    }
    at += key.size();
  }
  return {};
}

// A 1x1 PNG.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                              0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

const char* const kShellTitle = "京东(JD.COM)-正品低价、品质保障、配送及时、轻松购物！";

// The shell's script: signs the API calls, renders what they answer, and
// loads the description once it scrolls into view.
const char* const kItemScript = R"JS((function () {
  var sku = (location.pathname.match(/(\d+)\.html/) || [])[1];
  if (!sku) return;
  var api = pageConfig.product.colorApiDomain;
  var img = pageConfig.product.imageDomain;
  function sign(query, t) {
    var s = query + "|" + t, h = 0x811c9dc5;
    for (var i = 0; i < s.length; i++) { h ^= s.charCodeAt(i); h = Math.imul(h, 0x01000193) >>> 0; }
    return ("0000000" + h.toString(16)).slice(-8);
  }
  function call(functionId, appid) {
    var t = String(Date.now());
    var q = "appid=" + appid + "&functionId=" + functionId + "&skuId=" + sku;
    return fetch(api + "/api?" + q + "&t=" + t + "&h5st=" + sign(q, t), {credentials: "include"})
        .then(function (r) { return r.json(); });
  }
  function gallery(list) {
    var items = list.map(function (p, i) {
      return '<div class="item' + (i === 0 ? ' current' : ' ') + '"><img class="image" src="' + img +
          '/pcpubliccms/s228x228_' + p + '.avif"></div>';
    }).join("");
    document.getElementById("spec-n1").innerHTML =
        '<div class="image-carousel vertical thumbnails"><div class="image-carousel-content">' +
        '<div class="image-carousel-track vertical">' + items + '</div></div></div>' +
        '<img id="spec-img" src="' + img + '/pcpubliccms/s1440x1440_' + list[0] + '.avif">';
  }
  function variants(groups) {
    document.getElementById("choose-attrs").innerHTML = groups.map(function (g, gi) {
      return '<div id="choose-attr-' + (gi + 1) + '" class="li p-choose" data-type="' + g.title + '" data-idx="' + gi +
          '"><div class="dt" title="' + g.title + '">' + g.title + '</div><div class="dd">' +
          g.buttons.map(function (b) {
            return '<div class="item' + (b.skuId === sku ? ' selected' : '') + '" data-sku="' + b.skuId +
                '" data-value="' + b.text + '"><b></b><a href="#none"><img data-img="1" src="' + img +
                '/n9/s28x28_' + b.image + '" width="28" height="28" alt="' + b.text + '"><i>' + b.text +
                '</i></a></div>';
          }).join("") + '</div></div>';
    }).join("");
  }
  function description() {
    call("pc_item_getWareGraphic", "item-v3").then(function (d) {
      if (d.code !== "0") return;
      var link = document.createElement("link");
      link.rel = "stylesheet";
      link.href = d.data.cssUrl;
      document.head.appendChild(link);
      document.getElementById("detail-main").innerHTML = d.data.graphicContent;
    });
  }
  call("pc_detailpage_wareBusiness", "pc-item-soa").then(function (d) {
    if (d.code === "3") {
      location.href = d.loginUrl + "?ReturnUrl=" + encodeURIComponent(location.href) + "&czLogin=1";
      return;
    }
    if (d.code !== "0") return;
    document.title = d.data.wareInfo.wname + "【行情 报价 价格 评测】-京东";
    gallery(d.data.imageList);
    variants(d.data.colorSizeVO.colorSizeList);
    new IntersectionObserver(function (entries, observer) {
      if (entries.some(function (e) { return e.isIntersecting; })) {
        observer.disconnect();
        description();
      }
    }).observe(document.getElementById("detail"));
  });
})();
)JS";

}  // namespace

struct ModernShop::Impl {
  struct Seen {
    std::string label;
    std::string target;
    std::chrono::steady_clock::time_point at;
    httplib::Headers headers;
  };
  std::string name;
  httplib::Server shop;
  httplib::Server statics;
  int port = 0;
  int static_port = 0;
  std::thread shop_thread;
  std::thread static_thread;

  mutable std::mutex m;
  std::condition_variable cv;
  bool stopping = false;
  std::vector<std::string> log;
  std::vector<Seen> seen;
  std::set<std::string> sessions;
  int challenges_left = 1;
  int limits_left = 2;
  int api_delay_ms = 0;
  bool challenge_passes = false;

  std::string domain() const { return name + ".localhost"; }
  std::string host(const std::string& label) const {
    const bool statics_host = label == "css" || label == "img";
    return label + "." + domain() + ":" + std::to_string(statics_host ? static_port : port);
  }
  std::string origin(const std::string& label) const { return "http://" + host(label); }

  std::string label_of(const httplib::Request& req) const {
    std::string h = req.get_header_value("Host");
    h = h.substr(0, h.find(':'));
    const std::string suffix = "." + domain();
    if (h.size() > suffix.size() && h.ends_with(suffix)) return h.substr(0, h.size() - suffix.size());
    return h;
  }

  void record(const httplib::Request& req) {
    std::string h = req.get_header_value("Host");
    const std::string label = label_of(req);
    std::lock_guard lock(m);
    log.push_back(req.method + " " + h.substr(0, h.find(':')) + " " + req.target);
    seen.push_back({label, req.target, std::chrono::steady_clock::now(), req.headers});
  }

  bool wait_unless_stopping(int ms) {
    std::unique_lock lock(m);
    return !cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping; });
  }

  // Products: three pictures each, three variants, a description of three
  // lazily loaded pictures and three background pictures.
  std::string jfs(const std::string& sku, const std::string& what, int i) const {
    return "jfs/t1/" + sku + "/" + std::to_string(i) + "/1/695f5cd1F" + sku + what + std::to_string(i) + ".jpg";
  }
  std::vector<std::string> gallery(const std::string& sku) const {
    return {jfs(sku, "g", 1), jfs(sku, "g", 2), jfs(sku, "g", 3)};
  }
  std::vector<std::string> variants(const std::string& sku) const { return {sku, sku + "1", sku + "2"}; }
  std::string name_of(const std::string& sku) const { return "飞跃测试热水器 " + sku + " 型"; }
  std::vector<std::string> lazy(const std::string& sku) const {
    const std::string base = origin("img") + "/popWareDetail/";
    return {base + jfs(sku, "d", 1), base + jfs(sku, "d", 2), base + jfs(sku, "d", 3)};
  }
  std::vector<std::string> backgrounds(const std::string& sku) const {
    const std::string base = origin("img") + "/sku/";
    return {base + jfs(sku, "m", 1), base + jfs(sku, "m", 2), base + jfs(sku, "m", 3)};
  }

  std::string shell(const std::string&) const {
    return std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") + kShellTitle +
           "</title>\n<script>var pageConfig = {product: {chooseLOCShop: true, colorApiDomain: \"" + origin("api") +
           "\", imageDomain: \"" + "//" + host("img") +
           "\"}};</script>\n<script src=\"/js/item.js\"></script></head>\n<body>\n"
           "<div class=\"main-image\" id=\"spec-n1\"></div>\n<div id=\"choose-attrs\"></div>\n"
           "<div class=\"spacer\" style=\"height: 2400px\"></div>\n"
           "<div id=\"detail\"><div data-tab=\"item\" id=\"sx-product-detail\"><div class=\"module-title\">商品详情"
           "</div>\n<div id=\"detail-main\"></div></div></div>\n"
           "<div class=\"footer\" style=\"height: 400px\"></div>\n</body></html>\n";
  }

  std::string challenge_page() const {
    const std::string passes = challenge_passes ? "setTimeout(function () { location.reload(); }, 1000);" : "";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>京东验证</title>"
           "<script>window.bp_bizid=\"JDR_shields\";" +
           passes +
           "</script></head><body><div class=\"verify\">"
           "<p>请完成安全验证</p><button id=\"verify\" onclick=\"location.reload()\">验证</button></div>" +
           std::string(2000, ' ') + "</body></html>";
  }

  Json api_answer(const httplib::Request& req) {
    const std::string appid = req.get_param_value("appid");
    const std::string function = req.get_param_value("functionId");
    const std::string sku = req.get_param_value("skuId");
    const std::string query = "appid=" + appid + "&functionId=" + function + "&skuId=" + sku;
    if (!req.has_param("h5st") || req.get_param_value("h5st") != signature(query, req.get_param_value("t"))) {
      return {{"code", "1"}, {"echo", "no access"}};
    }
    bool signed_in = false;
    {
      std::lock_guard lock(m);
      signed_in = sessions.count(cookie_value(req, "pt_key")) > 0;
    }
    if (!signed_in) {
      return {{"code", "3"}, {"echo", "not logged in"}, {"loginUrl", origin("passport") + "/new/login.aspx"}};
    }
    if (function == "pc_detailpage_wareBusiness") {
      Json buttons = Json::array();
      int n = 0;
      for (const auto& v : variants(sku)) {
        buttons.push_back(
            {{"skuId", v}, {"text", "款式" + std::to_string(++n)}, {"stock", "33"}, {"image", jfs(v, "c", 1)}});
      }
      return {{"code", "0"},
              {"data",
               {{"wareInfo", {{"wname", name_of(sku)}, {"skuId", sku}}},
                {"imageList", gallery(sku)},
                {"colorSizeVO", {{"colorSizeList", Json::array({{{"title", "机型"}, {"buttons", buttons}}})}}}}}};
    }
    if (function == "pc_item_getWareGraphic") {
      std::string content = "<p>";
      for (const auto& u : lazy(sku))
        content += "<img style=\"width:auto;height:auto;max-width:100%;\" data-lazyload=\"" + u + "\">";
      content += "</p><style>.ssd-module-wrap .M3 { background-image: url(" + backgrounds(sku)[2] +
                 "); height: 300px }</style><div class=\"ssd-module-wrap\">";
      for (int i = 1; i <= 3; ++i) {
        const std::string id = "M" + std::to_string(i);
        content += "<div class=\"ssd-module " + id + " animate-" + id + "\" data-id=\"" + id + "\"></div>";
      }
      content += "</div>";
      return {{"code", "0"},
              {"data", {{"graphicContent", content}, {"cssUrl", origin("css") + "/css/pc/" + sku + ".css"}}}};
    }
    return {{"code", "2"}, {"echo", "the current API does not exist"}};
  }

  void serve_shop(const httplib::Request& req, httplib::Response& res) {
    record(req);
    const std::string label = label_of(req);
    if (label == "item") {
      if (req.path == "/js/item.js") {
        res.set_content(kItemScript, "application/javascript");
        return;
      }
      if (req.path == "/away.html") {
        res.set_content(
            "<!DOCTYPE html><html><head><title>away</title></head><body><p>here</p><script>"
            "window.addEventListener('load', function () { setTimeout(function () { location.href = '" +
                origin("elsewhere") + "/landing.html'; }, 50); });</script></body></html>",
            "text/html; charset=utf-8");
        return;
      }
      if (req.path == "/") {
        res.set_content("<!DOCTYPE html><html><head><title>home</title></head><body></body></html>",
                        "text/html; charset=utf-8");
        return;
      }
      const auto dot = req.path.find(".html");
      const std::string sku = dot == std::string::npos ? std::string() : req.path.substr(1, dot - 1);
      if (sku.empty()) {
        res.status = 404;
        return;
      }
      {
        std::lock_guard lock(m);
        if (sku == "100002" && challenges_left > 0) {
          --challenges_left;
          res.set_header("x-rp-content", "eyJtc2ciOiLkuqzkuJzpqozor4EifQ==");
          res.set_content(challenge_page(), "text/html; charset=utf-8");
          return;
        }
        if (sku == "100003" && limits_left > 0) {
          --limits_left;
          res.set_redirect(origin("pc-frequent-pro.pf") + "/?from=pc_item&reason=403");
          return;
        }
      }
      res.set_content(shell(sku), "text/html; charset=utf-8");
      return;
    }
    if (label == "api") {
      int delay = 0;
      {
        std::lock_guard lock(m);
        delay = api_delay_ms;
      }
      if (delay > 0 && !wait_unless_stopping(delay)) return;
      const std::string origin_header = req.get_header_value("Origin");
      if (!origin_header.empty()) {
        res.set_header("Access-Control-Allow-Origin", origin_header);
        res.set_header("Access-Control-Allow-Credentials", "true");
      }
      res.set_content(api_answer(req).dump(), "application/json; charset=utf-8");
      return;
    }
    if (label == "passport") {
      if (req.method == "POST" && req.path == "/login") {
        std::string return_url = req.get_param_value("ReturnUrl");
        if (req.get_param_value("loginname").empty()) {
          res.status = 403;
          return;
        }
        std::string token;
        {
          std::lock_guard lock(m);
          token = "AAJ" + std::to_string(sessions.size() + 1) + "x" + std::to_string(std::random_device{}());
          sessions.insert(token);
        }
        res.set_header("Set-Cookie", "pt_key=" + token + "; Domain=" + domain() + "; Path=/; Max-Age=86400; HttpOnly");
        if (!return_url.starts_with(origin("item") + "/")) return_url = origin("item") + "/";
        res.set_redirect(return_url);
        return;
      }
      const std::string return_url = req.get_param_value("ReturnUrl");
      bool signed_in = false;
      {
        std::lock_guard lock(m);
        signed_in = sessions.count(cookie_value(req, "pt_key")) > 0;
      }
      if (signed_in) {
        res.set_redirect(return_url.starts_with(origin("item") + "/") ? return_url : origin("item") + "/");
        return;
      }
      std::string escaped;
      for (const char c : return_url)
        escaped += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
      res.set_content(
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>京东-欢迎登录</title></head><body>"
          "<form id=\"formlogin\" method=\"post\" action=\"/login\">"
          "<input id=\"loginname\" name=\"loginname\"><input id=\"nloginpwd\" name=\"nloginpwd\" "
          "type=\"password\"><input type=\"hidden\" name=\"ReturnUrl\" value=\"" +
              escaped + "\"><button id=\"loginsubmit\" type=\"submit\">登录</button></form></body></html>",
          "text/html; charset=utf-8");
      return;
    }
    if (label == "pc-frequent-pro.pf") {
      res.set_content(
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>PC频控页 -京东商城</title></head>"
          "<body><p>暂时无法展示该商品的信息，请稍后重试</p></body></html>",
          "text/html; charset=utf-8");
      return;
    }
    res.set_content("<!DOCTYPE html><html><head><title>elsewhere</title></head><body></body></html>",
                    "text/html; charset=utf-8");
  }

  void serve_static(const httplib::Request& req, httplib::Response& res) {
    record(req);
    const std::string label = label_of(req);
    if (label == "css" && req.path.starts_with("/css/pc/")) {
      const std::string sku = req.path.substr(8, req.path.find(".css") - 8);
      const auto b = backgrounds(sku);
      res.set_content(
          ".ssd-module-wrap .M1 {\n  width: 750px;\n  background-image: url(" + b[0] +
              ");\n  height: 400px\n}\n\n.ssd-module-wrap .M2 {\n  width: 750px;\n  background-image: url(\"" + b[1] +
              "\");\n  height: 400px\n}\n",
          "text/css");
      return;
    }
    res.set_content(std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image/png");
  }
};

ModernShop::ModernShop(const std::string& name) : impl_(std::make_unique<Impl>()) {
  impl_->name = name;
  Impl* impl = impl_.get();
  auto shop = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_shop(req, res); };
  auto statics = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_static(req, res); };
  impl_->shop.Get(".*", shop);
  impl_->shop.Post(".*", shop);
  impl_->statics.Get(".*", statics);
  // A browser opens connections ahead of need and keeps idle ones: each
  // holds a server thread until it times out, so there are threads to
  // spare, and the time-out (which shutdown waits for) is short.
  for (httplib::Server* server : {&impl_->shop, &impl_->statics}) {
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server->set_keep_alive_timeout(1);
  }
  impl_->port = impl_->shop.bind_to_any_port("127.0.0.1");
  impl_->static_port = impl_->statics.bind_to_any_port("127.0.0.1");
  impl_->shop_thread = std::thread([impl] { impl->shop.listen_after_bind(); });
  impl_->static_thread = std::thread([impl] { impl->statics.listen_after_bind(); });
  // stop() does nothing before the listen loops run.
  for (int i = 0; i < 5000 && !(impl_->shop.is_running() && impl_->statics.is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

ModernShop::~ModernShop() {
  {
    std::lock_guard lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->shop.stop();
  impl_->statics.stop();
  impl_->shop_thread.join();
  impl_->static_thread.join();
}

int ModernShop::port() const { return impl_->port; }
int ModernShop::static_port() const { return impl_->static_port; }
std::string ModernShop::domain() const { return impl_->domain(); }
std::string ModernShop::host(const std::string& label) const { return impl_->host(label); }
std::string ModernShop::item_url(const std::string& sku) const { return impl_->origin("item") + "/" + sku + ".html"; }
std::string ModernShop::sign_in_url() const { return impl_->origin("passport") + "/new/login.aspx"; }

std::string ModernShop::session_cookie_file() const {
  std::string token = "AAJfile";
  {
    std::lock_guard lock(impl_->m);
    impl_->sessions.insert(token);
  }
  return "# Netscape HTTP Cookie File\n#HttpOnly_." + domain() + "\tTRUE\t/\tFALSE\t0\tpt_key\t" + token + "\n";
}

std::vector<std::string> ModernShop::gallery_images(const std::string& sku) const {
  std::vector<std::string> out;
  for (const auto& p : impl_->gallery(sku)) out.push_back("//" + host("img") + "/pcpubliccms/s228x228_" + p + ".avif");
  return out;
}
std::vector<std::string> ModernShop::description_images(const std::string& sku) const { return impl_->lazy(sku); }
std::vector<std::string> ModernShop::background_images(const std::string& sku) const { return impl_->backgrounds(sku); }
std::vector<std::string> ModernShop::variant_skus(const std::string& sku) const { return impl_->variants(sku); }
std::string ModernShop::product_name(const std::string& sku) const { return impl_->name_of(sku); }

std::vector<std::string> ModernShop::requests() const {
  std::lock_guard lock(impl_->m);
  return impl_->log;
}

int ModernShop::requests_to(const std::string& label) const {
  const std::string h = " " + label + "." + domain() + " ";
  int n = 0;
  for (const auto& r : requests()) n += r.find(h) != std::string::npos ? 1 : 0;
  return n;
}

std::vector<std::chrono::steady_clock::time_point> ModernShop::request_times(const std::string& label,
                                                                             const std::string& part) const {
  std::lock_guard lock(impl_->m);
  std::vector<std::chrono::steady_clock::time_point> out;
  for (const auto& s : impl_->seen) {
    if (s.label == label && s.target.find(part) != std::string::npos) out.push_back(s.at);
  }
  return out;
}

std::vector<std::string> ModernShop::header_values(const std::string& label, const std::string& header) const {
  std::lock_guard lock(impl_->m);
  std::vector<std::string> out;
  for (const auto& s : impl_->seen) {
    if (s.label != label) continue;
    const auto it = s.headers.find(header);
    out.push_back(it == s.headers.end() ? std::string() : it->second);
  }
  return out;
}

void ModernShop::set_rate_limits(int times) {
  std::lock_guard lock(impl_->m);
  impl_->limits_left = times;
}

void ModernShop::set_challenge_passes(bool passes) {
  std::lock_guard lock(impl_->m);
  impl_->challenge_passes = passes;
}

void ModernShop::set_api_delay_ms(int ms) {
  std::lock_guard lock(impl_->m);
  impl_->api_delay_ms = ms;
}

}  // namespace skupix::testing
