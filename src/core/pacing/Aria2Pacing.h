#pragma once
// The hand-off pacing (--aria2-rpc): every row's media link is read in turn,
// as the link-only pacing reads it, and handed to the aria2 daemon as soon as
// it is read, for the site's links may expire within minutes. Rows complete
// already (in the record of what was downloaded) are not read.

#include "core/downloads/Aria2Handoff.h"
#include "core/pacing/LinkOnlyPacing.h"

namespace zd {

class Aria2Pacing : public LinkOnlyPacing {
    Q_OBJECT
public:
    Aria2Pacing(RunContext& run, Aria2Handoff& handoff, QObject* parent = nullptr);

protected:
    void useLink(qint64 rowId, const MediaLinkRead& read) override;
    bool passesOver(int row) const override;

private:
    Aria2Handoff& handoff_;
};

} // namespace zd
