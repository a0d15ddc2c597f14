#include "core/pacing/RowPacing.h"

#include "extract/SiteAddress.h"
#include "text/Codec.h"

namespace zd {

bool RowPacing::linkIsUsable(int64_t rowId) {
    const Text link = cellOf(rowId, TrackTable::linkColumn);
    // A row without a link is opened as an empty page, which shows nothing.
    if (link.empty() || isWebAddress(link))
        return true;
    // A link that leaves the web (file:, javascript:, data: …) never reaches the browser.
    run_.downloads.failRow(rowId, utf8ToCp936("链接不是网页地址"));
    return false;
}

} // namespace zd
