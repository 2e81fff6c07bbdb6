#!/bin/sh
# Regenerates the compiled-in text tables: dumps region names and case mappings from ICU
# (libicu-dev), then builds app/core/i18n/data from the sources in this folder.
# The region codes are in regions.txt. Edit texts in tr/*.json, plural.json, places.json or country_fill.json or country_overrides.json, then run this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -O1 -o "$tmp/icu_regions" "$here/icu_regions.cpp" $(pkg-config --libs icu-i18n icu-uc)
codes=$(cat "$here/regions.txt")
"$tmp/icu_regions" regions $codes > "$tmp/regions.json"
"$tmp/icu_regions" casemap > "$tmp/casemap.json"
mv "$tmp/regions.json" "$here/icu_regions.json"
mv "$tmp/casemap.json" "$here/icu_casemap.json"
python3 "$here/gen_tables.py"
