#pragma once
// One running program per user session. The first start owns a well-known name on the session
// bus; a later start hands its request ("capture", "collect", "show") to that instance and ends.
// Only the user's own processes can reach the session bus, and the instance checks each
// caller's user id as well before it acts.

#include <functional>
#include <string>

#include "system/result.hpp"

namespace lumiscribe::shell {

enum class InstanceRole {
  kPrimary,    // this process is the instance; requests from later starts reach the handler
  kForwarded,  // another instance runs and has taken the request
};

// Called on the main loop with a later start's request.
using InstanceHandler = std::function<void(const std::string& request)>;

// Call before the main loop runs. Fails when there is no session bus or the running instance did
// not take the request; the caller then carries on as an instance of its own.
Result<InstanceRole> claim_instance(const std::string& bus_name, const std::string& request, InstanceHandler handler);

}  // namespace lumiscribe::shell
