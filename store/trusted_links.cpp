/*
 * Path resolution takes the link rule as a callback on owner ids; root is 0.
 */
#include "store/trusted_links.h"

bool link_trusted(unsigned owner) { return owner == running_user() || owner == 0; }

bool resolve_trusted(const char* name, ResolvedName& resolved) {
  return resolve_name(name, link_trusted, resolved);
}
