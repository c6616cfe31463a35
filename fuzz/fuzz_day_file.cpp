// Daily history files: the header, the zlib body and the payload.
#include "fuzz_support.h"
#include "storage/history_day_file.h"

VANTREL_FUZZ_TARGET(fuzz_day_file) {
  using namespace vantrel;
  // As a whole file, and as a body already inflated.
  (void)day_file::decode_file(fuzz::bytes_of(data, size));
  if (auto payload = day_file::decode_payload(fuzz::text_of(data, size))) {
    fuzz::check(payload->bars.size() <= day_file::MAX_DAY_ROWS);
    (void)day_file::encode_file(*payload);
  }
  return 0;
}
