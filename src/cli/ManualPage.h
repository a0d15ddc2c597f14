#pragma once
// The manual page, zarvo-dl(1), in roff with the man macros: its OPTIONS are
// the rows of the table of options the usage texts are made from.

#include <string>

namespace zd {

// date: the release's, as the page's header shows it ("2026-12-13").
std::string manualPage(const std::string& date);

} // namespace zd
