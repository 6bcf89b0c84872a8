// The one rule for links: the running user's and root's are followed,
// anyone else's never.

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "store/trusted_links.h"

namespace {

TEST(TrustedLinksTest, OnlyTheUsersOwnLinksAndRootsAreTrusted) {
  const unsigned user = running_user();
  const struct {
    const char* name;
    unsigned owner;
    bool trusted;
  } cases[] = {
      {"the user's own", user, true},
      {"root's", 0, true},
      {"the next user's", user + 1, false},
      {"nobody's", user == 65534 ? 65533u : 65534u, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_trusted(c.owner), c.trusted);
  }
}

}  // namespace
