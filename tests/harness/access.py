"""The window read back through the accessibility bus (pyatspi).

pyatspi finds the accessibility bus through DISPLAY and the session bus of
this process, so it is imported where it is used, once the suite has pointed
those at the private session (suite.Context.session does)."""

from harness.waiting import Failure, wait_until


def accessible_app(pid, timeout):
    import pyatspi

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None
    return wait_until("wexel on the accessibility bus", find, timeout)


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def extents(accessible):
    import pyatspi
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


# A scrolling message gives a long run without a space places to break, zero-width spaces, which screen
# readers do not speak and copies leave out.
ZERO_WIDTH_SPACE = "\u200b"


def shown_as(shown, message):
    """Whether an accessible's text is the message, as a scrolling view holds it."""
    if shown is None or ZERO_WIDTH_SPACE in message:
        return shown == message
    return shown.replace(ZERO_WIDTH_SPACE, "") == message


class Shown:
    """What the window of process pid shows, read through AT-SPI."""

    def __init__(self, pid, timeout):
        import pyatspi
        app = accessible_app(pid, timeout)
        toplevels = [app.getChildAtIndex(i) for i in range(app.childCount)]
        toplevels = [t for t in toplevels if t is not None and t.getState().contains(pyatspi.STATE_SHOWING)]
        if len(toplevels) != 1:
            raise Failure(f"expected one showing toplevel through AT-SPI, found {len(toplevels)}")
        self.window = toplevels[0]
        self.role = self.window.getRoleName()
        self.name = self.window.name
        self.buttons, self.texts, self.fields = [], [], []
        for acc in walk(self.window):
            if not acc.getState().contains(pyatspi.STATE_SHOWING):
                continue
            role = acc.getRole()
            if role == pyatspi.ROLE_PUSH_BUTTON:
                self.buttons.append(acc)
            elif acc.getState().contains(pyatspi.STATE_EDITABLE):
                self.fields.append(acc)
            elif acc is not self.window:
                text = text_of(acc)
                if text:
                    self.texts.append(acc)
        # Left to right, as a person reads them.
        self.buttons.sort(key=lambda b: extents(b)[0])

    def labels(self):
        return [b.name for b in self.buttons]

    def message_texts(self):
        return [text_of(t) for t in self.texts]

    def message(self, text):
        """The accessible that shows text. An empty message has no text for AT-SPI to show: then no other
        text may show, and there is none to return."""
        if text == "" and not self.message_texts():
            return None
        for acc in self.texts:
            if shown_as(text_of(acc), text):
                return acc
        raise Failure(f"no accessible shows the message {text!r}; texts shown: {self.message_texts()!r}")

    def with_state(self, accessibles, state):
        return [a for a in accessibles if a.getState().contains(state)]
