#!/bin/sh
# Runs tolvary on the example data in this folder without the menu.
set -e
cd "$(dirname "$0")"
exec "$1" parmfile -nomenu
