/*
 * Builds the zarvo-dl(1) manual page as one roff string using the man macros. Most of the page is
 * fixed text escaped by hand. The OPTIONS sections come from the same option rows the usage texts
 * print, and ENVIRONMENT and EXIT STATUS come from the same line lists, so help and manual agree.
 * Each generated piece passes through roffText, which escapes the characters roff would otherwise
 * read as markup.
 */
#include "cli/ManualPage.h"

#include "cli/OptionTable.h"
#include "core/ProgramVersion.h"

namespace zd {
namespace {

// Text as roff reads it: a backslash is its escape, a '-' in an option's name
// is a minus (the hyphen may be shown as another character, which a pasted
// option would not match), and a line that begins with a dot or an
// apostrophe would be read as a request.
std::string roffText(const std::string& text) {
    // For example, "--json" becomes \-\-json and "a\b" becomes a\eb; every other character is
    // copied unchanged.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // Only the first character of the whole text is checked, after escaping. The zero-width \& put
    // in front stops roff from reading that line as a request.
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

// The usage text's lines, wrapped for a terminal, as one paragraph that roff fills anew.
std::string paragraph(const std::vector<std::string>& lines) {
    std::string joined;
    // The lines are joined with single spaces, so {"at most", "N tracks"} gives "at most N
    // tracks". The terminal wrapping is dropped because roff fills to the page's own width.
    for (const std::string& line : lines)
        joined += (joined.empty() ? "" : " ") + line;
    return roffText(joined) + "\n";
}

std::string manualOptions(const std::vector<OptionRow>& rows) {
    std::string text;
    for (const OptionRow& row : rows) {
        // .TP starts a tagged paragraph whose next line is the tag: bold option names and an
        // italic argument, in brackets when optional. The description follows as the indented
        // body; the -o row's tag is \fB\-o\fR, \fB\-\-output\fR \fIDIR\fR.
        text += ".TP\n";
        if (!row.shortName.empty())
            text += "\\fB" + roffText(row.shortName) + "\\fR, ";
        text += "\\fB" + roffText(row.longName) + "\\fR";
        if (!row.argument.empty())
            text += row.argumentIsOptional ? " [\\fI" + roffText(row.argument) + "\\fR]"
                                           : " \\fI" + roffText(row.argument) + "\\fR";
        text += "\n" + paragraph(row.description);
    }
    return text;
}

std::string example(const std::string& words, const std::string& command) {
    // The words form an ordinary paragraph. The command is indented by .RS and left unfilled by
    // .nf, so a two-line command stays two lines; .fi and .RE then restore filling and the margin.
    return ".PP\n" + roffText(words) + "\n.PP\n.RS\n.nf\n" + roffText(command) + "\n.fi\n.RE\n";
}

} // namespace

std::string manualPage(const std::string& date) {
    std::string version = versionText();
    // Trailing newlines are stripped because the version sits inside a quoted .TH argument, where
    // a newline would end the request.
    while (!version.empty() && version.back() == '\n')
        version.pop_back();
    // Hand-written parts already carry their escapes (\- for each hyphen) and are not passed
    // through roffText, which would turn \- into \e\-. Only texts with raw characters go through
    // it, such as the date, the version, the ADDRESS paragraph and the examples.
    return ".TH ZARVO\\-DL 1 \"" + roffText(date) + "\" \"" + roffText(version) +
           "\" \"User Commands\"\n"
           ".SH NAME\n"
           "zarvo\\-dl \\- batch downloader for the tracks of a zarvo category page\n"
           ".SH SYNOPSIS\n"
           ".nf\n"
           "\\fBzarvo\\-dl\\fR [\\fB\\-\\-minimized\\fR] [\\fB\\-\\-config\\fR \\fIFILE\\fR] [\\fIADDRESS\\fR]\n"
           "\\fBzarvo\\-dl \\-\\-headless\\fR [\\fIOPTION\\fR]... \\fIADDRESS\\fR...\n"
           "\\fBzarvo\\-dl \\-\\-headless \\-\\-watch\\fR [\\fIMINUTES\\fR] [\\fIOPTION\\fR]...\n"
           "\\fBzarvo\\-dl \\-\\-headless \\-\\-subscribe\\fR \\fIADDRESS\\fR [\\fB\\-o\\fR \\fIDIR\\fR]\n"
           "\\fBzarvo\\-dl \\-\\-headless \\-\\-unsubscribe\\fR \\fIADDRESS\\fR\n"
           "\\fBzarvo\\-dl \\-\\-headless \\-\\-subscriptions\\fR [\\fB\\-\\-json\\fR]\n"
           ".fi\n"
           ".SH DESCRIPTION\n"
           "\\fBzarvo\\-dl\\fR lists every track of a category page of the zarvo music site and downloads "
           "them into a folder, one file per track, reading each track's media link in a hidden browser.\n"
           ".PP\n"
           "Without \\fB\\-\\-headless\\fR it opens its window, with \\fIADDRESS\\fR in the address box when one "
           "is given. With \\fB\\-\\-headless\\fR it runs the batch on the command line instead: over ssh, from "
           "cron, or as a user service that watches the subscriptions.\n"
           ".PP\n" +
           roffText("ADDRESS is a category page address (http://<site>/sort/c1/1.html); several may be given, "
                    "and curl's range syntax names a run of pages: http://<site>/sort/c1/[1-5].html, "
                    "http://<site>/sort/{c1,c2}/1.html. A track listed by more than one page is downloaded once. "
                    "Failed transfers are tried again, and a partial file (.part) is continued by the next "
                    "attempt or by running the same command again.") +
           "\n"
           ".SH OPTIONS\n"
           ".SS The window\n" +
           manualOptions(windowOptionRows()) + ".SS \"Without a window (\\-\\-headless)\"\n" +
           manualOptions(headlessOptionRows()) +
           ".SH FILES\n"
           ".TP\n"
           ".I $XDG_CONFIG_HOME/zarvo\\-dl/zarvo\\-dl.conf\n"
           "The settings file (\\fI~/.config/zarvo\\-dl/zarvo\\-dl.conf\\fR when XDG_CONFIG_HOME is not set). "
           "An option given on the command line wins over the environment, and both over the file; "
           "\\fB\\-\\-config\\fR names another file.\n"
           ".TP\n"
           ".I $XDG_DATA_HOME/zarvo\\-dl/\n"
           "The data folder (\\fI~/.local/share/zarvo\\-dl/\\fR when XDG_DATA_HOME is not set): "
           "\\fIlist.json\\fR, the window's list of tracks, kept between sessions, and \\fIdownloaded.txt\\fR, "
           "the record of the tracks downloaded, by their page's address.\n"
           ".TP\n"
           ".I DIR/.zarvo\\-dl.sqlite3\n"
           "The catalogue each save folder keeps of its tracks: which file is which track, and which tracks "
           "are still owed. A new track never takes another's file, and the tracks a run did not finish are "
           "taken up again by the next run of the same pages.\n"
           ".SH ENVIRONMENT\n" +
           paragraph(environmentLines()) +
           ".TP\n"
           ".B ZARVO_DL_PROXY\n"
           "The proxy, as \\fB\\-\\-proxy\\fR takes it. The usual \\fBhttp_proxy\\fR, \\fBNO_PROXY\\fR and the "
           "like are never used.\n"
           ".TP\n"
           ".B ZARVO_DL_ARIA2_SECRET\n"
           "The token of the aria2 that \\fB\\-\\-aria2\\-rpc\\fR names.\n"
           ".TP\n"
           ".B XDG_CONFIG_HOME\n"
           "Where the settings file's folder \\fIzarvo\\-dl/\\fR is (\\fI~/.config\\fR when not set).\n"
           ".TP\n"
           ".B XDG_DATA_HOME\n"
           "Where the data folder \\fIzarvo\\-dl/\\fR is (\\fI~/.local/share\\fR when not set).\n"
           ".SH \"EXIT STATUS\"\n" +
           paragraph(exitStatusLines()) +
           ".PP\n"
           "Ctrl\\-C or SIGTERM once finishes the running track and starts no other; twice cancels it.\n"
           ".SH EXAMPLES\n" +
           example(
               "Download the first ten tracks of two category pages into ~/Music/DJ:",
               "zarvo-dl --headless -n 10 -o ~/Music/DJ http://<site>/sort/c1/1.html http://<site>/sort/c2/1.html") +
           example("Read the media links only, and have aria2 download them:",
                   "zarvo-dl --headless --export-links links.txt 'http://<site>/sort/c1/[1-5].html'\n"
                   "aria2c -i links.txt") +
           example("Subscribe to a category, then have the user service watch every subscription and read "
                   "its log:",
                   "zarvo-dl --headless --subscribe 'http://<site>/sort/c1/[1-3].html' -o ~/Music/DJ\n"
                   "systemctl --user enable --now zarvo-dl.service\n"
                   "journalctl --user -u zarvo-dl") +
           ".SH \"SEE ALSO\"\n"
           ".BR aria2c (1),\n"
           ".BR curl (1),\n"
           ".BR systemctl (1),\n"
           ".BR journalctl (1)\n";
}

} // namespace zd
