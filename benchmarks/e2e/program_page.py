"""The real program's page under WebKitWebDriver, for the benchmarks that run the build's document
import module inside it."""

import os
import sys
from contextlib import contextmanager

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import Profile, Session, wait_for  # noqa: E402

MODULE = "./assets/import.js"  # the build keeps the document import module here


@contextmanager
def program_page(binary):
    """A session on the program's main page, loaded, in a fresh profile removed afterwards."""
    page_dir = os.path.join(os.path.dirname(os.path.realpath(binary)), "..", "..", "ui-dist")
    if not os.path.exists(os.path.join(page_dir, MODULE)):
        sys.exit(f"no document import module in {page_dir}: build the program with its page")
    profile = Profile()
    session = None
    try:
        session = Session(binary, profile)
        wait_for(lambda: session.execute("return document.readyState") == "complete", what="the page")
        yield session
    finally:
        if session:
            session.close()
        profile.cleanup()
