#!/usr/bin/env bash
# The layers hold: each folder includes only its own and the folders below it, no widget-free
# folder includes a widget header or a widgets folder, and the command-line program links no Qt
# Widgets library.
set -u
src=$1
cli=$2
fail=0
for dir in store common formats download/core reports/core import/core export/core cli; do
    hits=$(grep -rnE '#include [<"](Qt(Widgets|PrintSupport)/|Q(Widget|Dialog|MessageBox|Application|MainWindow|Printer|PrintDialog|AbstractItemView|TreeView|TableView|Label|PushButton)[>"]|(ui|app|[a-z]+/widgets)/)' "$src/$dir" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "$dir reaches the windows:"
        echo "$hits"
        fail=1
    fi
done
# The folders each folder may include from (besides its own), lowest first.
declare -A below=(
    [common]=""
    [store]="common"
    [formats]="common store"
    [export/core]="common store"
    [reports/core]="common store"
    [download/core]="common store formats"
    [import/core]="common store formats download/core"
    [ui]="common store"
    [names/widgets]="common store ui"
    [reports/widgets]="common store ui reports/core"
    [download/widgets]="common store formats ui download/core"
    [cli]="common store formats download/core reports/core import/core export/core"
)
for dir in "${!below[@]}"; do
    allowed="$dir ${below[$dir]}"
    while IFS= read -r hit; do
        [ -z "$hit" ] && continue
        target=$(sed -E 's/.*#include "(([a-z]+)(\/(core|widgets))?)\/.*/\1/' <<<"$hit")
        case " $allowed " in *" $target "*) continue ;; esac
        echo "$dir includes from $target, above it: $hit"
        fail=1
    done < <(grep -rnE '#include "[a-z]+/' "$src/$dir" 2>/dev/null)
done
if ldd "$cli" | grep -q 'libQt6Widgets'; then
    echo "$cli links Qt Widgets"
    fail=1
fi
exit $fail
