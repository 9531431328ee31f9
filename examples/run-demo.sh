#!/bin/sh
# Runs tolvary on the example data in this folder without the menu.
set -e
cd "$(dirname "$0")"
"$1" parmfile -nomenu
# The posterior estimates of the run, from the text report.
awk '/^Bayesian estimates/ { on = 1 }
     on { print }
     on && /^-+$/ && length($0) == 83 && ++rules == 2 { exit }' outfile
