// SPDX-License-Identifier: MIT
// The sample shop: four products with colour variants, served over HTTP and
// HTTPS on 127.0.0.1, and images generated in memory (baseline JPEG through
// TurboJPEG, PNG through libpng). The pages follow the markup the
// default patterns expect, so a run with an empty pattern configuration
// finds main, swatch and description images.
#include "cli/demo_shop.h"

#include <httplib.h>
#include <png.h>
#include <turbojpeg.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/self_signed_cert.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// ---- images -----------------------------------------------------------

struct Rgb {
  int r, g, b;
};

std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// A picture that differs per path: a diagonal blend between two colours
// taken from the path's hash, with a lighter square in the middle.
Rgb pixel_colour(std::uint32_t seed, int x, int y, int w, int h) {
  const Rgb a{static_cast<int>(seed & 0xFF), static_cast<int>((seed >> 8) & 0xFF),
              static_cast<int>((seed >> 16) & 0xFF)};
  const Rgb b{255 - a.g, 255 - a.b, 255 - a.r};
  const int t = (x * 256 / w + y * 256 / h) / 2;  // 0..255 along the diagonal
  Rgb c{(a.r * (255 - t) + b.r * t) / 255, (a.g * (255 - t) + b.g * t) / 255, (a.b * (255 - t) + b.b * t) / 255};
  if (x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3) c = {(c.r + 255) / 2, (c.g + 255) / 2, (c.b + 255) / 2};
  return c;
}

// Packed 8-bit RGB rows of the picture, top to bottom.
std::vector<unsigned char> render_rgb(std::uint32_t seed, int width, int height) {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = pixel_colour(seed, x, y, width, height);
      rgb.push_back(static_cast<unsigned char>(c.r));
      rgb.push_back(static_cast<unsigned char>(c.g));
      rgb.push_back(static_cast<unsigned char>(c.b));
    }
  }
  return rgb;
}

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

struct TjFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

// A baseline JPEG, quality 90 with 4:2:0 chroma; empty when encoding fails.
// The encoder's default settings give the same bytes on every run.
std::string make_jpeg(std::uint32_t seed, int width, int height) noexcept {
  try {
    const std::vector<unsigned char> rgb = render_rgb(seed, width, height);
    const TjHandle tj(tjInitCompress());
    if (!tj) return {};
    unsigned char* data = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(tj.get(), rgb.data(), width, 0, height, TJPF_RGB, &data, &size, TJSAMP_420, 90, 0);
    const TjBuffer jpeg(data);
    if (rc != 0 || !jpeg) return {};
    return std::string(reinterpret_cast<const char*>(jpeg.get()), size);
  } catch (...) {
    return {};
  }
}

// png_image with libpng's writer state released on every path.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// An 8-bit RGB PNG; empty when encoding fails. libpng's simplified writer
// handles its own error path and writes no time stamp.
std::string make_png(std::uint32_t seed, int width, int height) noexcept {
  try {
    const std::vector<unsigned char> rgb = render_rgb(seed, width, height);
    PngImage png;
    png.image.width = static_cast<png_uint_32>(width);
    png.image.height = static_cast<png_uint_32>(height);
    png.image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(png.image, size, 0, rgb.data(), 0, nullptr) == 0) return {};
    std::string out(size, '\0');
    if (png_image_write_to_memory(&png.image, out.data(), &size, 0, rgb.data(), 0, nullptr) == 0) return {};
    out.resize(size);
    return out;
  } catch (...) {
    return {};
  }
}

// ---- catalogue --------------------------------------------------------

struct Variant {
  const char* sku;
  const char* colour;  // display name, UTF-8
};

struct Product {
  const char* sku;               // the product's own SKU
  const char* title;             // UTF-8
  bool utf8_page = false;        // served as UTF-8, else GBK
  bool charset_in_meta = false;  // UTF-8 declared by a meta tag only, not the header
  bool over_https = false;       // the address line uses the HTTPS server
  bool main_sku = false;         // the page carries mainSkuId
  int main_images = 0;
  int description_images = 0;
  std::vector<Variant> variants = {};  // the first is the product itself
};

const std::vector<Product>& catalogue() {
  static const std::vector<Product> products = {
      {.sku = "100001",
       .title = "云朵保温杯 500毫升 - skupix示例店",
       .main_sku = true,
       .main_images = 3,
       .description_images = 2,
       .variants = {{"100001", "月光白"}, {"100002", "湖水蓝"}, {"100003", "樱花粉"}}},
      {.sku = "200001",
       .title = "帆布托特包 大容量 - skupix示例店",
       .utf8_page = true,
       .over_https = true,
       .main_images = 2,
       .description_images = 2,
       .variants = {{"200001", "米色"}, {"200002", "墨黑"}}},
      {.sku = "300001", .title = "陶瓷马克杯 手绘款 - skupix示例店", .main_images = 2, .description_images = 1},
      {.sku = "400001",
       .title = "羊毛围巾 冬季款 - skupix示例店",
       .utf8_page = true,
       .charset_in_meta = true,
       .over_https = true,
       .main_sku = true,
       .main_images = 2,
       .description_images = 1,
       .variants = {{"400001", "燕麦色"}, {"400002", "酒红"}}},
  };
  return products;
}

// The product that a SKU names, its own or one of its colours, or null.
const Product* find_sku(std::string_view sku) {
  for (const Product& p : catalogue()) {
    if (sku == p.sku) return &p;
    for (const Variant& v : p.variants) {
      if (sku == v.sku) return &p;
    }
  }
  return nullptr;
}

// Replaces the trailing XXXXXX of pattern and creates that folder, only
// for this process.
bool make_temporary_folder(std::string& pattern) {
#ifdef _WIN32
  // Only this user can reach the temporary folder on Windows.
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = pattern.substr(0, pattern.size() - 6);
    for (int i = 0; i < 6; ++i) name += "0123456789abcdef"[random() % 16];
    std::error_code ec;
    if (std::filesystem::create_directory(name, ec) && !ec) {
      pattern = name;
      return true;
    }
  }
  return false;
#else
  return mkdtemp(pattern.data()) != nullptr;
#endif
}

}  // namespace

struct DemoShop::Impl {
  httplib::Server http;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread http_thread;
  std::thread https_thread;
  int http_port = 0;
  int https_port = 0;
  std::filesystem::path cert_dir;
  std::string ca_path;
  bool started = false;

  std::string image_host() const { return "127.0.0.1:" + std::to_string(http_port); }
  std::string page_host() const { return "127.0.0.1:" + std::to_string(https_port); }

  // The page of one SKU (UTF-8 text; the caller encodes it).
  std::string page(const Product& p, std::string_view sku) const {
    std::string title = p.title;
    std::string colour;
    for (const Variant& v : p.variants) {
      if (sku == v.sku) colour = v.colour;
    }
    // A variant's title names its colour before the shop's name.
    if (const std::size_t at = title.find(" - "); sku != p.sku && at != std::string::npos) {
      title.insert(at, " " + colour);
    }

    std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n";
    if (p.utf8_page)
      html += "<meta charset=\"utf-8\">\n";
    else
      html += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\n";
    html += "<title>" + title + "</title>\n";
    html += "<link rel=\"canonical\" href=\"//" + page_host() + "/" + std::string(sku) + ".html\"/>\n";
    html += "<script>var pageConfig = { product: { skuid: " + std::string(sku) + ", name: '" + title + "'";
    if (p.main_sku) html += ", mainSkuId:'" + std::string(p.sku) + "'";
    html += " } };</script>\n</head>\n<body>\n<h1>" + title + "</h1>\n";

    // Main images: thumbnails on the image host; the full-size address
    // differs in the size segment and the thumbnail prefix.
    html += "<ul class=\"lh\">\n";
    for (int i = 1; i <= p.main_images; ++i) {
      const std::string path = "jfs/t1/" + std::string(sku) + "/main" + std::to_string(i) + ".jpg";
      html += "  <li><img src='//" + image_host() + "/n5/s54x54_" + path + "' data-url='" + path +
              "' width=\"54\" height=\"54\"></li>\n";
    }
    html += "</ul>\n";

    // Colour swatches, each linking to its variant's page by SKU.
    if (!p.variants.empty()) {
      html += "<div id=\"choose-attr-1\" class=\"li p-choose\">\n";
      for (const Variant& v : p.variants) {
        const std::string selected = sku == v.sku ? " selected" : "";
        html += "<div class=\"item" + selected + "\" data-sku=\"" + v.sku + "\" data-value=\"" + v.colour + "\">\n";
        html += "    <b></b>\n";
        html += "    <a href=\"#none\" clstag=\"shangpin|keycount|product|yanse_" + std::string(v.sku) + "\">\n";
        html += "        <img data-img=\"1\" src=\"//" + image_host() + "/n5/s54x54_jfs/t1/swatch/" + v.sku +
                ".jpg\" width=\"40\" height=\"40\" alt=\"" + v.colour + "\"><i>" + v.colour + "</i>\n";
        html += "    </a>\n</div>\n";
      }
      html += "</div>\n";
    }

    // Description images on an "img" host name (any *.localhost name is
    // the loopback address); the first is a PNG, the others JPEG.
    html += "<div id=\"J-detail-content\">\n";
    for (int i = 1; i <= p.description_images; ++i) {
      const char* ext = i == 1 ? ".png" : ".jpg";
      html += "  <p><img class=\"detail\" src=\"//img10.localhost:" + std::to_string(http_port) + "/desc/" +
              std::string(sku) + "/d" + std::to_string(i) + ext + "\"></p>\n";
    }
    html += "</div>\n</body>\n</html>\n";
    return html;
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) const {
    const std::string sku = req.matches[1];
    const Product* p = find_sku(sku);
    if (p == nullptr) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    const std::string html = page(*p, sku);
    if (!p->utf8_page) {
      res.set_content(gbk(html), "text/html; charset=gbk");
    } else {
      res.set_content(html, p->charset_in_meta ? "text/html" : "text/html; charset=utf-8");
    }
  }

  static void serve_image(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const std::uint32_t seed = fnv1a(path);
    const bool thumbnail = path.find("/s54x54_") != std::string::npos;
    const bool swatch = path.find("/swatch/") != std::string::npos;
    const bool png = path.ends_with(".png");
    const int side = thumbnail ? 56 : (swatch ? 120 : 400);
    const std::string image = png ? make_png(seed, 240, 160) : make_jpeg(seed, side, side);
    if (image.empty()) {
      res.status = 500;
      return;
    }
    res.set_content(image, png ? "image/png" : "image/jpeg");
  }
};

DemoShop::DemoShop() : impl_(std::make_unique<Impl>()) {}

DemoShop::~DemoShop() { stop(); }

bool DemoShop::start() {
  if (impl_->started) return true;
  Impl& s = *impl_;

  const SelfSignedCert cert = make_self_signed_cert();
  if (cert.cert_pem.empty()) return false;
  std::error_code ec;
  std::string dir_template = (std::filesystem::temp_directory_path(ec) / "skupix-demo-cert-XXXXXX").string();
  if (ec || !make_temporary_folder(dir_template)) return false;
  s.cert_dir = dir_template;
  if (!cert.write_to(s.cert_dir.string())) return false;
  s.ca_path = cert.cert_path;

  s.https = std::make_unique<httplib::SSLServer>(cert.cert_path.c_str(), cert.key_path.c_str());
  if (!s.https->is_valid()) return false;

  const auto page = [&s](const httplib::Request& req, httplib::Response& res) { s.serve_page(req, res); };
  s.http.Get(R"(/item/(\d+)\.html)", page);
  s.https->Get(R"(/(\d+)\.html)", page);
  s.http.Get(R"(/.+\.(jpg|png))", &Impl::serve_image);

  // Headers and body leave in separate writes; without TCP_NODELAY the
  // second waits for the client's delayed ACK (about 40 ms per image).
  s.http.set_tcp_nodelay(true);
  s.https->set_tcp_nodelay(true);
  s.http_port = s.http.bind_to_any_port("127.0.0.1");
  s.https_port = s.https->bind_to_any_port("127.0.0.1");
  if (s.http_port <= 0 || s.https_port <= 0) return false;
  // Both sockets listen already; connections wait in the backlog until the
  // threads accept them.
  s.http_thread = std::thread([&s] { s.http.listen_after_bind(); });
  s.https_thread = std::thread([&s] { s.https->listen_after_bind(); });
  s.started = true;
  // httplib's stop() does nothing until the accept loop has begun, so a stop
  // right after start would leave a thread that never ends: wait for both.
  for (int i = 0; i < 5000 && !(s.http.is_running() && s.https->is_running()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return s.http.is_running() && s.https->is_running();
}

void DemoShop::stop() {
  Impl& s = *impl_;
  if (s.started) {
    s.http.stop();
    if (s.https) s.https->stop();
    if (s.http_thread.joinable()) s.http_thread.join();
    if (s.https_thread.joinable()) s.https_thread.join();
    s.started = false;
  }
  if (!s.cert_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(s.cert_dir, ec);
    s.cert_dir.clear();
  }
}

std::vector<Text> DemoShop::product_addresses() const {
  std::vector<Text> out;
  for (const Product& p : catalogue()) {
    if (p.over_https)
      out.push_back("https://" + impl_->page_host() + "/" + p.sku + ".html");
    else
      out.push_back("http://" + impl_->image_host() + "/item/" + p.sku + ".html");
  }
  return out;
}

Text DemoShop::product_page_host() const { return impl_->page_host(); }

Text DemoShop::image_host_domain() const { return impl_->image_host(); }

std::string DemoShop::ca_file() const { return impl_->ca_path; }

}  // namespace skupix
