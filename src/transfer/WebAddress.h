#pragma once
// One reading of a web address for every caller: the requests the transfers make,
// the links found on a page, the record's name for a track. Every part is the
// address's own bytes: nothing is decoded, lowered or encoded here, so a request
// goes out as the address was written.
//
// libcurl's URL parser is not used: it refuses a port that is no number (which a
// request reads as the scheme's port) and a blank in the path (which a link may
// hold, and a request encodes), so addresses the program has always sent would no
// longer be.

#include <cstdint>

#include "text/Text.h"

namespace zd {

class WebAddress {
public:
    // How the text is read. All four agree on an http: or https: address with a
    // host; each caller keeps the answers it has always given to odd text.
    enum class Reading {
        // A link, as a browser reads it: a scheme name (a letter, then letters,
        // digits, "+", "-" or ".") before the first ":", then the authority,
        // after "//" or not, up to "/", "?" or "#". Bytes are bytes.
        link,
        // A track's identity in the record: as a link, but whatever comes
        // before the first ":" is the scheme.
        identity,
        // The media transfer's address (code page 936, a byte after a lead byte
        // is never a delimiter): only a leading "http://" or "https://", in any
        // letter case, is a scheme; without one the address begins with its host.
        // The authority runs to the first "/": a "?" before it is part of the host.
        request,
        // The page fetch's address: as a request, but when it does not begin with
        // "https://" the first "http://" anywhere in the text starts the host.
        pageRequest,
    };

    explicit WebAddress(const Text& address, Reading reading = Reading::link);

    bool hasScheme() const { return hasScheme_; }
    // As written, without the ":" (and, for a request, without the "//").
    const Text& scheme() const { return scheme_; }
    // [user info@]host[:port] as written.
    const Text& authority() const { return authority_; }
    // Everything after the authority as written: path, query and fragment.
    const Text& rest() const { return rest_; }
    // The rest up to its "?" or "#"; empty when the authority is followed by no "/".
    Text path() const;

    // The authority as a browser reads it: the user info ends at the last "@",
    // the port follows the host's colon, and an IPv6 host keeps its brackets and
    // the colons inside them.
    Text userInfo() const;
    Text host() const;
    Text port() const; // empty when none is written, also after a bare colon

    // What a request connects with. The requests read no user info and no
    // brackets: a user name stays part of the host, which ends at the
    // authority's first colon.
    //
    // The address begins with "https" in any letter case, also a host such as
    // "httpsite.com" written without a scheme.
    bool secure() const;
    // The host in lower case; domainOnly keeps its last two dot-separated labels,
    // keepPort the colon and what follows it.
    Text requestHost(bool domainOnly = false, bool keepPort = false) const;
    // The number after the authority's colon, 0 when it is no number; 443 for a
    // secure address without a colon, 80 for any other. A request reads the
    // number after the first colon, a page request the one after the last, as
    // each has always done.
    int32_t requestPort() const;
    // The rest as written; "/" when there is none.
    Text requestPath() const;

private:
    Reading reading_;
    bool secure_ = false;
    bool hasScheme_ = false;
    Text scheme_;
    Text authority_;
    Text rest_;
};

} // namespace zd
