// Header lines of the model download's responses as the HTTP client hands them over, then the
// decision on the partial file: bytes are only ever written where the answer says they belong.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "llm/download.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumiscribe::llm;
  FuzzedDataProvider in(data, size);
  const auto offset = in.ConsumeIntegralInRange<std::uint64_t>(0, 6'000'000);
  const auto total = in.ConsumeBool() ? std::uint64_t{5'000'000} : in.ConsumeIntegral<std::uint64_t>();
  const std::string headers = in.ConsumeRemainingBytesAsString();

  ResponseHead head;
  std::size_t at = 0;
  while (at < headers.size()) {
    auto end = headers.find('\n', at);
    auto line = std::string_view(headers).substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    at = end == std::string::npos ? headers.size() : end + 1;
    if (!read_header_line(head, line)) continue;

    FUZZ_CHECK(head.code >= 200 && head.code <= 999);
    auto plan = plan_body(head, offset, total);
    switch (plan.kind) {
      case BodyPlan::Kind::kWrite:
        FUZZ_CHECK(head.code <= 299);
        FUZZ_CHECK(plan.keep <= offset);
        if (head.code != 206) FUZZ_CHECK(plan.keep == 0);
        if (head.code == 206 && head.range_start) FUZZ_CHECK(plan.keep == *head.range_start);
        break;
      case BodyPlan::Kind::kAlreadyComplete:
        FUZZ_CHECK(head.code == 416 && offset > 0 && offset >= total);
        break;
      case BodyPlan::Kind::kRefuse:
        FUZZ_CHECK(!plan.failure.empty());
        break;
    }
    (void)http_status_text(head.code, head.reason);
  }
  return 0;
}
