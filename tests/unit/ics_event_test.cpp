// The form of our UIDs, by which the vdir tells its own events from
// another program's.

#include <gtest/gtest.h>

#include <cstring>

#include "export/ics_event.h"

namespace {

struct UidCase {
  const char* uid;
  bool ours;
};

TEST(MemoUid, OnlyTheFormTheEventsGetIsOurs) {
  const UidCase cases[] = {
      {"0123456789abcdef-1@scadorin", true},
      {"0123456789abcdef-49152@scadorin", true},
      {"0123456789abcdef-L70000@scadorin", true},
      {"0123456789ABCDEF-1@scadorin", false},   // upper-case hex
      {"0123456789abcde-1@scadorin", false},    // 15 digits
      {"0123456789abcdef0-1@scadorin", false},  // 17 digits
      {"0123456789abcdef-@scadorin", false},    // no place
      {"0123456789abcdef-L@scadorin", false},
      {"0123456789abcdef-1x@scadorin", false},
      {"0123456789abcdef-1@scadorin.org", false},
      {"0123456789abcdef-1@altro", false},
      {"manuale@scadorin", false},
      {"", false},
  };
  for (const UidCase& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_EQ(is_memo_uid(c.uid, std::strlen(c.uid)), c.ours);
  }
}

}  // namespace
