#!/usr/bin/env bash
# The layers hold: no widget-free folder includes a widget header or a widgets folder, and the
# command-line program links no Qt Widgets library.
set -u
src=$1
cli=$2
fail=0
for dir in store common download/core reports/core import/core export/core cli; do
    hits=$(grep -rnE '#include [<"](Qt(Widgets|PrintSupport)/|Q(Widget|Dialog|MessageBox|Application|MainWindow|Printer|PrintDialog|AbstractItemView|TreeView|TableView|Label|PushButton)[>"]|(ui|app|[a-z]+/widgets)/)' "$src/$dir" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$dir reaches the windows:"
        echo "$hits"
        fail=1
    fi
done
if ldd "$cli" | grep -q 'libQt6Widgets'; then
    echo "$cli links Qt Widgets"
    fail=1
fi
exit $fail
