#pragma once
// A hub served on a free loopback port, and plain HTTP exchanges with it.
#include <memory>
#include <stdexcept>
#include <string>

#include "hub/router.h"
#include "json/parse.h"
#include "json/print.h"
#include "support/raw_http.h"

namespace served {

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
  raw_http::Headers headers;  // in the order and case sent

  json::Value json() const {
    auto v = json::parse(body);
    return v ? std::move(v).value() : json::Value("NOT JSON: " + body);
  }
  // The value of the first header named `name` (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const { return raw_http::Response{0, headers, ""}.header(name); }
  // The text of {"error": text}.
  std::string error() const {
    const json::Value v = json();
    const json::Value* e = v.find("error");
    return e && e->as_string() ? e->as_string()->str() : "NO ERROR: " + body;
  }
};

struct Served {
  explicit Served(hub::Hub h) : shared(hub::share(std::move(h))) {
    auto started = hub::start(shared, "127.0.0.1:0", 4);
    if (!started) throw std::runtime_error(started.error());
    server = std::move(started).value();
  }

  // One request; the path goes out exactly as written.
  Answer send(const std::string& method, const std::string& path, const std::string& token = "",
              const std::string& body = "") {
    raw_http::Headers headers;
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    std::optional<size_t> length;
    if (method == "POST") {
      headers.emplace_back("Content-Type", "application/json");
      length = body.size();
    }
    // Large bodies may take the hub a while under the sanitizers; the body is sent as it is,
    // without a copy.
    raw_http::Connection conn(server->port(), std::chrono::seconds(60));
    if (!conn.send(raw_http::request_head(method, path, headers, length)) || (length && !conn.send(body))) {
      throw std::runtime_error("cannot send " + path);
    }
    auto res = conn.receive(method == "HEAD");
    if (!res) throw std::runtime_error("no answer for " + path);
    return Answer{res->status, std::move(res->body), res->header("Content-Type").value_or(""), std::move(res->headers)};
  }
  Answer get(const std::string& path, const std::string& token = "") { return send("GET", path, token); }
  Answer post(const std::string& path, const std::string& body, const std::string& token = "") {
    return send("POST", path, token, body);
  }

  // Runs `f` on the hub with its lock held.
  template <class F>
  auto with_hub(F f) {
    return shared->with(f);
  }

  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
};

}  // namespace served
