#pragma once
// A hub served on a free loopback port, and plain HTTP exchanges with it.
#include <httplib.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "hub/router.h"
#include "json/parse.h"
#include "json/print.h"

namespace served {

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
  httplib::Headers headers;

  json::Value json() const {
    auto v = json::parse(body);
    return v ? std::move(v).value() : json::Value("NOT JSON: " + body);
  }
  // The text of {"error": text}.
  std::string error() const {
    const json::Value v = json();
    const json::Value* e = v.find("error");
    return e && e->as_string() ? *e->as_string() : "NO ERROR: " + body;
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
    httplib::Client client("127.0.0.1", server->port());
    client.set_url_encode(false);
    httplib::Request req;
    req.method = method;
    req.path = path;
    if (!token.empty()) req.headers.emplace("Authorization", "Bearer " + token);
    if (method == "POST") {
      req.body = body;
      req.headers.emplace("Content-Type", "application/json");
    }
    auto res = client.send(req);
    if (!res) throw std::runtime_error("no answer for " + path);
    return Answer{res->status, res->body, res->get_header_value("Content-Type"), res->headers};
  }
  Answer get(const std::string& path, const std::string& token = "") { return send("GET", path, token); }
  Answer post(const std::string& path, const std::string& body, const std::string& token = "") {
    return send("POST", path, token, body);
  }

  // Runs `f` on the hub with its mutex held.
  template <class F>
  auto with_hub(F f) {
    std::lock_guard lock(shared->mutex);
    return f(shared->hub);
  }

  hub::SharedHub shared;
  std::unique_ptr<hub::Server> server;
};

}  // namespace served
