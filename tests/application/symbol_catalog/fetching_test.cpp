#include <gtest/gtest.h>

#include "application/symbol_catalog/fetching.h"
#include "support/loopback_http_server.h"

namespace vantrel {
namespace fetching_test {

using test::LoopbackHttpServer;
using test::LoopbackReply;

constexpr const char* kSelectedQuery = "?selected=1&status=active&visible=1";

TEST(SymbolCatalogUrls, RootsAndCandidates) {
  EXPECT_EQ(server_root_from_api_base(" https://h.example/backend/api/ "), "https://h.example");
  EXPECT_EQ(server_root_from_api_base("https://h.example/BACKEND/Api"), "https://h.example");
  EXPECT_EQ(server_root_from_api_base("https://h.example/x/api/proxy//"), "https://h.example/x");
  EXPECT_EQ(server_root_from_api_base("https://h.example/other/"), "https://h.example/other");
  EXPECT_EQ(server_root_from_api_base("  "), "");

  EXPECT_EQ(
      symbol_catalog_urls("https://h.example/backend/api/"),
      (std::vector<std::string>{"https://h.example/api/proxy/catalog/",
                                std::string("https://h.example/backend/api/catalog/symbols") + kSelectedQuery,
                                "https://h.example/backend/api/catalog/"}));
  EXPECT_EQ(chart_symbol_metadata_urls("https://h.example/backend/api"),
            (std::vector<std::string>{"https://h.example/api/proxy/catalog/",
                                      "https://h.example/backend/api/chart/symbol-metadata",
                                      "https://h.example/backend/api/catalog/"}));
  // Under ".../api/proxy" the first and the third are one address, asked once.
  EXPECT_EQ(chart_symbol_metadata_urls("https://h.example/api/proxy"),
            (std::vector<std::string>{"https://h.example/api/proxy/catalog/",
                                      "https://h.example/api/proxy/chart/symbol-metadata"}));

  EXPECT_EQ(unique_urls({" a ", "", "b", "a", "  ", "c", "b"}), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SymbolCatalogRows, FromRowsOrPlainNames) {
  const auto rows = catalog_rows_from_payload(Json::parse(R"({"rows": [
      {"symbol": " eurusd ", "provider_code": " P ", "broker_name": "Ruvo", "provider_symbol": "eur.usd"},
      {"name": ""},
      "skipped",
      {"name": "xauusd", "display_name": "gold", "canonical_symbol": "xau/usd", "account_type": "std"}
  ]})"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Json{{"name", "EURUSD"},
                           {"priority", 1},
                           {"provider_code", "P"},
                           {"broker_name", "Ruvo"},
                           {"broker_server_name", ""},
                           {"account_type", ""},
                           {"provider_symbol", "EUR.USD"},
                           {"canonical_symbol", "EURUSD"},
                           {"display_symbol", "EURUSD"}}));
  // Skipped items keep their places.
  EXPECT_EQ(rows[1]["priority"], 4);
  EXPECT_EQ(rows[1]["display_symbol"], "GOLD");
  EXPECT_EQ(rows[1]["canonical_symbol"], "XAU/USD");
  EXPECT_EQ(rows[1]["provider_symbol"], "XAUUSD");

  const auto names = catalog_rows_from_payload(
      Json::parse(R"({"rows": [], "symbols": ["eurusd", "", {"x": 1}, "XAUUSD"]})"));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]["name"], "EURUSD");
  EXPECT_EQ(names[0]["priority"], 1);
  EXPECT_EQ(names[1]["name"], "XAUUSD");
  EXPECT_EQ(names[1]["priority"], 2);

  EXPECT_TRUE(catalog_rows_from_payload(Json::array()).empty());
  EXPECT_TRUE(catalog_rows_from_payload(Json::object()).empty());
}

TEST(SymbolCatalogRows, MetadataNeedsDigitsAndPoint) {
  const auto rows = metadata_rows_from_payload(Json::parse(R"({"rows": [
      {"symbol": "xauusd", "digits": 2, "point": 0.01, "point_value": 1.0},
      {"symbol": "EURUSD", "digits": 0, "point": 0.00001, "point_value_usd": 1},
      {"symbol": "GBPUSD", "digits": 5, "point": 0},
      {"symbol": "USDJPY", "digits": "3", "point": "0.001"},
      {"symbol": "BAD", "digits": 2, "point": 0.01, "point_value_usd": "lots"},
      {"symbol": " ", "digits": 2, "point": 0.01},
      {"symbol": "BTCUSD", "digits": 2, "point": 0.01, "point_value_usd": 0, "point_value": 5}
  ]})"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Json{{"symbol", "XAUUSD"}, {"digits", 2}, {"point", 0.01}, {"point_value_usd", 1.0}}));
  EXPECT_EQ(rows[1], (Json{{"symbol", "USDJPY"}, {"digits", 3}, {"point", 0.001}, {"point_value_usd", 0.0}}));
  EXPECT_EQ(rows[2]["point_value_usd"], 0.0);
}

TEST(SymbolCatalogFetching, ASecondCandidateAnswersAfterA404) {
  LoopbackHttpServer server;
  server.set_reply("/api/proxy/catalog/", LoopbackReply(404, "missing"));
  server.set_reply("/backend/api/catalog/symbols",
                   LoopbackReply(200, R"({"rows": [{"symbol": "EURUSD"}, {"symbol": "XAUUSD"}]})"));
  const std::string base = server.base_url() + "/backend/api";

  const auto fetched = fetch_symbol_catalog_blocking(base, " tok-1 ");
  EXPECT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.url, base + "/catalog/symbols" + kSelectedQuery);
  ASSERT_EQ(fetched.rows.size(), 2u);
  EXPECT_EQ(fetched.rows[1]["name"], "XAUUSD");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].query, "selected=1&status=active&visible=1");
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "Vantrel-KELM");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("X-User-Token"), "tok-1");
    EXPECT_EQ(request.header("X-Desktop-Token"), "tok-1");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  }
}

TEST(SymbolCatalogFetching, ABlankTokenSendsNoTokenHeaders) {
  LoopbackHttpServer server;
  server.set_reply("/api/proxy/catalog/",
                   LoopbackReply(200, R"({"rows": [{"symbol": "XAUUSD", "digits": 2, "point": 0.01}]})"));
  const auto fetched = fetch_chart_symbol_metadata_blocking(server.base_url() + "/backend/api/", "   ");
  EXPECT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.url, server.url("/api/proxy/catalog/"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Vantrel-KELM");
  for (const char* name : {"X-User-Token", "X-Desktop-Token", "Authorization"})
    EXPECT_FALSE(requests[0].has_header(name)) << name;
}

TEST(SymbolCatalogFetching, AnswersThatAreNotAJsonObject) {
  LoopbackHttpServer server;
  server.set_fallback(LoopbackReply(200, R"([{"symbol": "EURUSD"}])"));
  EXPECT_EQ(_request_json(server.url("/x"), "").error, "invalid_payload");
  server.clear_requests();
  const auto fetched = fetch_symbol_catalog_blocking(server.base_url() + "/backend/api", "t");
  EXPECT_FALSE(fetched.ok);
  EXPECT_EQ(fetched.error, "invalid_payload");
  EXPECT_TRUE(fetched.rows.empty());
  EXPECT_EQ(server.requests().size(), 3u);

  server.set_fallback(LoopbackReply(200, "{not json"));
  const auto malformed = _request_json(server.url("/x"), "");
  EXPECT_FALSE(malformed.ok);
  EXPECT_NE(malformed.error, "invalid_payload");
  EXPECT_FALSE(malformed.error.empty());
}

TEST(SymbolCatalogFetching, EmptyAnswersEndWithTheLastAddress) {
  LoopbackHttpServer server;
  server.set_fallback(LoopbackReply(200, "{}"));
  server.set_reply("/api/proxy/catalog/", LoopbackReply(200, ""));  // an empty body is an empty object
  const std::string base = server.base_url() + "/backend/api";
  const auto fetched = fetch_chart_symbol_metadata_blocking(base, "t");
  EXPECT_FALSE(fetched.ok);
  EXPECT_EQ(fetched.error, "empty");
  EXPECT_EQ(fetched.url, base + "/catalog/");

  EXPECT_EQ(fetch_symbol_catalog_blocking("  ", "t").error, "no_api_base");
  EXPECT_EQ(fetch_symbol_catalog_blocking("", "t").url, "");
}

TEST(SymbolCatalogFetching, ObjectsUnderSymbolsComeBackUnchanged) {
  LoopbackHttpServer server;
  server.set_fallback(LoopbackReply(200, R"({"symbols": [{"symbol": "eurusd", "extra": 1}, "XAUUSD"]})"));
  const auto fetched = fetch_chart_symbol_metadata_blocking(server.base_url() + "/backend/api", "t");
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.rows, (std::vector<Json>{{{"symbol", "eurusd"}, {"extra", 1}}}));
}

TEST(SymbolCatalogFetching, UndecodableBytesAreDroppedAndADeadServerIsAnError) {
  LoopbackHttpServer server;
  server.set_fallback(LoopbackReply(200, "{\"rows\": [{\"symbol\": \"EUR\xff\xc3USD\"}]}"));
  const auto fetched = fetch_symbol_catalog_blocking(server.base_url() + "/backend/api", "");
  ASSERT_TRUE(fetched.ok) << fetched.error;
  EXPECT_EQ(fetched.rows[0]["name"], "EURUSD");

  std::string dead_base;
  {
    LoopbackHttpServer gone;
    dead_base = gone.base_url() + "/backend/api";
  }
  const auto dead = fetch_symbol_catalog_blocking(dead_base, "t");
  EXPECT_FALSE(dead.ok);
  EXPECT_FALSE(dead.error.empty());
  EXPECT_LE(dead.error.size(), 2000u);
  EXPECT_EQ(dead.url, dead_base + "/catalog/");
}

}  // namespace fetching_test
}  // namespace vantrel
