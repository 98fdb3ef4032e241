#!/usr/bin/env bash
# Keeps the layers of the native core apart, as the build alone cannot (X11 and xcb headers sit
# on the default include path): only core/shell includes toolkit headers (GTK, GDK, WebKit,
# X11, xcb, D-Bus through GIO, AppIndicator, cairo), and core/shell includes nothing of the
# folders above it. Prints every offending line and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/../core"

toolkit='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(gtk|gdk|gio|webkit2|jsc|JavaScriptCore|libsoup|X11|xcb|libayatana-appindicator|cairo|dbus)[/.-]'
domain='^[[:space:]]*#[[:space:]]*include[[:space:]]*"(app|capture|ocr|llm|documents)/'
failed=0
if grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' "$toolkit" app capture ocr llm documents system; then
  echo "check-layers: toolkit headers belong to core/shell only" >&2
  failed=1
fi
if grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' "$domain" shell; then
  echo "check-layers: core/shell must not include the application or domain folders" >&2
  failed=1
fi
exit "$failed"
