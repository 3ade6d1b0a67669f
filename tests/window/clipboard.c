// Another program on the desktop using the clipboard, for the smoke test: "clipboard get" prints
// the clipboard's text; "clipboard set TEXT" puts TEXT on it and serves it to whoever pastes, until
// another program takes the clipboard or 60 s pass.
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static GMainLoop* loop;
static int status = 1;

static void on_text(GObject* source, GAsyncResult* result, gpointer data) {
    (void)data;
    GError* error = NULL;
    char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
    if (text) {
        fputs(text, stdout);
        status = 0;
        g_free(text);
    } else {
        fprintf(stderr, "clipboard: nothing to read: %s\n", error ? error->message : "no text");
        g_clear_error(&error);
    }
    g_main_loop_quit(loop);
}

static void on_changed(GdkClipboard* clipboard, gpointer data) {
    (void)data;
    if (!gdk_clipboard_is_local(clipboard)) g_main_loop_quit(loop);
}

static gboolean give_up(gpointer data) {
    (void)data;
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
    if (!gtk_init_check()) {
        fprintf(stderr, "clipboard: cannot open the display\n");
        return 1;
    }
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    loop = g_main_loop_new(NULL, FALSE);
    if (argc == 2 && strcmp(argv[1], "get") == 0) {
        gdk_clipboard_read_text_async(clipboard, NULL, on_text, NULL);
        g_timeout_add_seconds(5, give_up, NULL);
    } else if (argc == 3 && strcmp(argv[1], "set") == 0) {
        gdk_clipboard_set_text(clipboard, argv[2]);
        g_signal_connect(clipboard, "changed", G_CALLBACK(on_changed), NULL);
        g_timeout_add_seconds(60, give_up, NULL);
        status = 0;
    } else {
        fprintf(stderr, "usage: clipboard get | clipboard set TEXT\n");
        return 2;
    }
    g_main_loop_run(loop);
    return status;
}
