#pragma once
// Why a transfer failed, in the few kinds a caller acts on differently: some
// may pass if the request is made again, some will not.

namespace zd {

enum class TransferError {
    none,
    cancelled,      // the caller's cancel flag was set
    stalled,        // a connection stood but nothing arrived for the stall time
    connectFailed,  // no connection: refused, unreachable, name not found
    timedOut,       // connecting or the whole exchange took too long
    connectionLost, // reset or broken while sending or receiving
    shortBody,      // the body ended before its announced length
    badStatus,      // a response came, but not a 2xx one for the body
    writeFailed,    // the file could not be written (disk full, no permission)
    fileBusy,       // another download holds the file's ".part", or took it meanwhile
    bodyRefused,    // the caller's check refused the body's first bytes
    badLength,      // the announced length is no number or fits no file
    other,
};

} // namespace zd
