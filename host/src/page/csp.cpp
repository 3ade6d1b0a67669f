/*
 * Builds the page's content security policy, appending any extra connect-src sources after 'self',
 * separated by a space.
 */
#include "page/csp.hpp"

namespace vexlor {

std::string content_security_policy(std::string_view connect_src_extra) {
    std::string policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'";
    if (!connect_src_extra.empty()) {
        policy += ' ';
        policy += connect_src_extra;
    }
    return policy;
}

}  // namespace vexlor
