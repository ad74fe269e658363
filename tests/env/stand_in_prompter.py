#!/usr/bin/python3
"""A system prompter for gnome-keyring on a test's session bus.

Owns org.gnome.keyring.SystemPrompter (where gnome-keyring-daemon asks the user) and answers
every prompt without a person: `answer PASSWORD` gives PASSWORD to password prompts (unlock,
and a new keyring's password with its confirmation) and continues confirm prompts; `refuse`
cancels every prompt. Prints "ready" once it owns the name. Run with /usr/bin/python3.
"""
import sys

import gi

gi.require_version("Gcr", "3")
from gi.repository import Gcr, Gio, GLib, GObject  # noqa: E402

MODE = sys.argv[1] if len(sys.argv) > 1 else "refuse"
PASSWORD = sys.argv[2] if len(sys.argv) > 2 else ""


class Prompt(GObject.Object, Gcr.Prompt):
    title = GObject.Property(type=str)
    message = GObject.Property(type=str)
    description = GObject.Property(type=str)
    warning = GObject.Property(type=str)
    choice_label = GObject.Property(type=str)
    choice_chosen = GObject.Property(type=bool, default=False)
    password_new = GObject.Property(type=bool, default=False)
    password_strength = GObject.Property(type=int, default=0)
    caller_window = GObject.Property(type=str)
    continue_label = GObject.Property(type=str)
    cancel_label = GObject.Property(type=str)

    def _finish_soon(self, cancellable, callback, user_data):
        # The callback handed in is already bound to its data.
        task = Gio.Task.new(self, cancellable, lambda source, result, _: callback(source, result), None)
        task.return_boolean(True)

    def do_prompt_password_async(self, cancellable, callback, user_data):
        self._finish_soon(cancellable, callback, user_data)

    def do_prompt_password_finish(self, result):
        return PASSWORD if MODE == "answer" else None

    def do_prompt_confirm_async(self, cancellable, callback, user_data):
        self._finish_soon(cancellable, callback, user_data)

    def do_prompt_confirm_finish(self, result):
        return Gcr.PromptReply.CONTINUE if MODE == "answer" else Gcr.PromptReply.CANCEL

    def do_prompt_close(self):
        pass


def main():
    loop = GLib.MainLoop()
    prompter = Gcr.SystemPrompter.new(Gcr.SystemPrompterMode.SINGLE, Prompt.__gtype__)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    prompter.register(bus)

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        loop.quit()

    Gio.bus_own_name_on_connection(bus, "org.gnome.keyring.SystemPrompter", Gio.BusNameOwnerFlags.NONE,
                                   acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
