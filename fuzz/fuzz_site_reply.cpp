// Replies of the site's JSON API (account lists, auth/me): the reply reader
// that promises not to throw, then the list readers over what it gives. The
// first byte picks the status.
#include "desktop_api/account_lists.h"
#include "desktop_api/demo_accounts.h"
#include "desktop_api/remote_accounts.h"
#include "desktop_api/site_http.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_site_reply) {
  using namespace vantrel;
  if (size == 0) return 0;
  HttpResponse response;
  static constexpr int kStatuses[] = {200, 204, 404, 500};
  response.status = kStatuses[data[0] % 4];
  response.body = std::string(fuzz::text_of(data + 1, size - 1));
  const site_http::JsonRequestResult result = site_http::json_request_result(response);
  fuzz::check(result.ok || !result.error.empty());
  if (!result.payload) return 0;
  (void)site_http::extract_payload_error(*result.payload);
  (void)site_http::extract_user_email(*result.payload);
  if (const auto items = extract_account_items(*result.payload)) {
    for (const Json& item : *items) {
      (void)normalize_demo_account(item);
      (void)normalize_remote_account(item);
    }
  }
  return 0;
}
