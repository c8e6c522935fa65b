/*
 * Builds a native file chooser, attaches the type filters, shows it and returns at once. A heap
 * record carries the dialog's reference and the caller's callback from the opening call to the
 * response handler, which frees the record and then reports the path. Both entry points share that
 * route and differ only in how they set up the chooser.
 */
#include "shell/dialogs.h"

#include <cctype>
#include <filesystem>

#include "shell/gobject_ptr.h"

namespace shell {

namespace {

// GTK 3 matches glob patterns case-sensitively; "*.[pP][dD][fF]" accepts Report.PDF too.
std::string case_blind_pattern(const std::string& extension)
{
    // "mp3" becomes "*.[mM][pP]3": letters turn into two-character sets, while digits and dots are
    // copied as they are. An extension made only of glob characters leaves "*.", which matches
    // just names ending in a dot.
    std::string pattern = "*.";
    for (char raw : extension) {
        const auto c = static_cast<unsigned char>(raw);
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Glob characters from the page would widen the filter; leave them out.
            continue;
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters)
{
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, case_blind_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);  // the chooser sinks the floating filter
    }
}

// Owned by the signal connection in effect: run() allocates it and on_response deletes it, so the
// response must be handled exactly once.
struct PendingDialog {
    GtkFileChooserNative* dialog;
    DialogAnswer answer;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto* pending = static_cast<PendingDialog*>(data);
    // Stays empty on cancel, on closing the dialog, and also when an accepted choice has no local
    // file name; the callback cannot tell these apart.
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (file)
            path = file.get();
    }
    // The callback is moved out first because it lives inside the record deleted below. It is
    // called last, when nothing of this dialog is needed any more.
    DialogAnswer answer = std::move(pending->answer);
    g_object_unref(pending->dialog);
    delete pending;
    answer(std::move(path));
}

void run(GtkFileChooserNative* dialog, DialogAnswer answer)
{
    // Takes over the reference the caller got from gtk_file_chooser_native_new; without it the
    // dialog would have no owner while it is on screen.
    auto* pending = new PendingDialog{dialog, std::move(answer)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void choose_file_to_open(GtkWindow* parent, const std::vector<FileFilter>& filters, DialogAnswer answer)
{
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Open", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    add_filters(GTK_FILE_CHOOSER(dialog), filters);
    run(dialog, std::move(answer));
}

void choose_file_to_save(GtkWindow* parent, const std::vector<FileFilter>& filters, const std::string& default_path,
                         DialogAnswer answer)
{
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, filters);
    if (!default_path.empty()) {
        // "/home/a/x.pdf" proposes folder "/home/a" and name "x.pdf"; a bare "x.pdf" sets the name
        // only. If the folder does not exist, the name is still proposed. The error_code overload
        // keeps a failed lookup from throwing.
        std::filesystem::path path(default_path);
        std::error_code error;
        if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
            gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        if (path.has_filename())
            gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    }
    run(dialog, std::move(answer));
}

}  // namespace shell
