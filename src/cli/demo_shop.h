// SPDX-License-Identifier: MIT
// A small sample shop served on 127.0.0.1: product pages (GBK and UTF-8),
// colour variants over HTTPS, and real image bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "text/text.h"

namespace skupix {

class DemoShop {
 public:
  DemoShop();
  ~DemoShop();
  // Starts the HTTP and HTTPS servers on free ports; false on failure.
  [[nodiscard]] bool start();
  void stop();
  // Addresses of the products to paste into the address box, GBK.
  std::vector<Text> product_addresses() const;
  // "127.0.0.1:PORT" of the HTTPS server that serves product pages by SKU.
  Text product_page_host() const;
  // Domain (with port) of the image host, for the thumbnail rewrite.
  Text image_host_domain() const;
  // PEM file of the shop's certificate.
  std::string ca_file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix
