#pragma once
// The link-only pacing (--export-links): every row's media link is read in
// turn, from the first row, without downloading anything: the next row's page
// is opened as soon as a link has been read, or once the interval passes
// without one.

#include "core/pacing/RowPacing.h"

namespace zd {

class LinkOnlyPacing : public RowPacing {
    Q_OBJECT
public:
    explicit LinkOnlyPacing(RunContext& run, QObject* parent = nullptr);
    void begin(const Text& startMessage) override;
    void halt() override;

protected:
    // What becomes of a row's media link once read (noAnswer when none came
    // in time, or it was no web address and the row has failed): told.
    virtual void useLink(qint64 rowId, const MediaLinkRead& read) { emit linkResolved(rowId, read); }
    // A row whose page is not read at all: none here.
    virtual bool passesOver(int) const { return false; }

private:
    void readRow(int row);
    void onLinkRead(qint64 rowId, const MediaLinkRead& read);

    bool active_ = false;
};

} // namespace zd
