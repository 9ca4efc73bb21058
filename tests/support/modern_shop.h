// SPDX-License-Identifier: MIT
// A loopback shop that behaves like today's web shop, for the tests of the
// browser page source. Everything lives under NAME.localhost, which
// browsers resolve to loopback:
//   item.NAME.localhost:PORT      product pages: a script shell with an emptied
//                                 pageConfig; its script signs its API calls and
//                                 renders gallery, colour variants and, once
//                                 scrolled into view, the description
//   api.NAME.localhost:PORT       the product API: answers only signed calls that
//                                 carry a session cookie
//   passport.NAME.localhost:PORT  the sign-in page and its form, which sets the
//                                 session cookie for the whole NAME.localhost
//                                 (kept for a day); a signed-in visitor is sent
//                                 on to the item host
//   pc-frequent-pro.pf.NAME.localhost:PORT  the rate-limit page
//   elsewhere.NAME.localhost:PORT a host no product page should reach
//   css./img.NAME.localhost:STATIC_PORT  the description's stylesheet and all images
// Products: 100001 plain; 100002 answers a challenge page once; 100003 is
// sent to the rate-limit page twice. /away.html on the item host sends the
// browser to the elsewhere host once it has loaded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace skupix::testing {

class ModernShop {
 public:
  // name: the label under .localhost; give every shop of a test run its own,
  // so that one shop's cookies do not reach another.
  explicit ModernShop(const std::string& name);
  ~ModernShop();
  ModernShop(const ModernShop&) = delete;
  ModernShop& operator=(const ModernShop&) = delete;

  int port() const;
  int static_port() const;
  std::string domain() const;                        // "NAME.localhost"
  std::string host(const std::string& label) const;  // "label.NAME.localhost:PORT" (static port for css, img)
  std::string item_url(const std::string& sku) const;
  std::string sign_in_url() const;

  // A Netscape cookies.txt text holding a valid session cookie.
  std::string session_cookie_file() const;

  // The description's image addresses and the stylesheet's and inline
  // style's background images of a product, as the page names them.
  std::vector<std::string> gallery_images(const std::string& sku) const;
  std::vector<std::string> description_images(const std::string& sku) const;
  std::vector<std::string> background_images(const std::string& sku) const;
  std::vector<std::string> variant_skus(const std::string& sku) const;
  std::string product_name(const std::string& sku) const;

  // Every request so far as "METHOD host path" (host without port).
  std::vector<std::string> requests() const;
  int requests_to(const std::string& label) const;
  // Of every request to the host with that label (and whose path and query
  // hold part), in order: when it came, and a header's value (empty when it
  // had none).
  std::vector<std::chrono::steady_clock::time_point> request_times(const std::string& label,
                                                                   const std::string& part = {}) const;
  std::vector<std::string> header_values(const std::string& label, const std::string& header) const;
  // API answers wait this long (the server's threads end early at shutdown).
  void set_api_delay_ms(int ms);
  // The challenge page reloads itself after a second, as a check that a
  // user passes does.
  void set_challenge_passes(bool passes);
  // How often 100003 is sent to the rate-limit page from now on (2 at first).
  void set_rate_limits(int times);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix::testing
