#!/usr/bin/env bash
# The local API service's production npm modules, installed from its lock into a copy, without
# what only building, testing or documenting them needs. A native module is the one ./dev setup
# built in the source tree for the same runtime (the bundled runtime is a copy of it) when its
# version is the same there, so the package build compiles nothing twice; else it is built here,
# against the headers npm_config_nodedir names. The bundled runtime then loads each one.
#   stage-api.sh <service source dir> <stage dir> <bundled runtime> <npm>
set -euo pipefail
SOURCE=$1
STAGE=$2
RUNTIME=$3
NPM=$4

rm -rf "$STAGE"
mkdir -p "$STAGE"
cp "$SOURCE/package.json" "$SOURCE/package-lock.json" "$STAGE/"
(cd "$STAGE" && "$NPM" ci --omit=dev --ignore-scripts --no-audit --no-fund --loglevel=error)

version_of() { "$RUNTIME" -p 'require(process.argv[1]).version' "$1/package.json"; }

while IFS= read -r gyp; do
  package=$(dirname "$gyp")
  built=$SOURCE/node_modules/${package#"$STAGE/node_modules/"}
  if [ -d "$built/build/Release" ] && [ "$(version_of "$built")" = "$(version_of "$package")" ]; then
    mkdir -p "$package/build/Release"
    find "$built/build/Release" -maxdepth 1 -name '*.node' ! -name 'test_*' -exec cp {} "$package/build/Release/" \;
  else
    (cd "$STAGE" && "$NPM" rebuild --no-audit --no-fund --loglevel=error "${package#"$STAGE/node_modules/"}")
  fi
done < <(find "$STAGE/node_modules" -name binding.gyp)

modules=$STAGE/node_modules
rm -rf "$modules/.bin" "$modules/.cache"
# A native module keeps its loadable library alone: no sources, objects or test extensions.
while IFS= read -r gyp; do
  package=$(dirname "$gyp")
  rm -rf "$package/deps" "$package/src" "$gyp"
  [ -d "$package/build" ] || continue
  find "$package/build" -mindepth 1 -maxdepth 1 ! -name Release -exec rm -rf {} +
  find "$package/build/Release" -mindepth 1 \( ! -name '*.node' -o -name 'test_*' \) -prune -exec rm -rf {} +
done < <(find "$modules" -name binding.gyp)
find "$modules" -depth -type d \( -name test -o -name tests -o -name __tests__ -o -name example -o -name examples \
  -o -name benchmark -o -name benchmarks -o -name .github -o -name .cache \) -exec rm -rf {} +
# Documents (a list of third-party licences stays beside the binary it describes) and the
# command-line tools of packages, which the service never runs.
find "$modules" -type f \( -iname 'readme*' -o -iname 'changelog*' -o -iname '*.md' -o -name '*.d.ts' \
  -o -name '*.map' -o -name '.npmignore' -o -name '.travis.yml' -o -name '.eslintrc*' -o -name '.editorconfig' \
  -o -name '.gitattributes' -o -name '.nycrc' -o -name 'tsconfig.json' \) ! -iname 'licen[cs]e*' ! -iname '*third-party*' -delete
(cd "$modules" && "$RUNTIME" -e '
  const { readdirSync, readFileSync, rmSync } = require("node:fs");
  const { join } = require("node:path");
  const packages = readdirSync(".").filter((name) => !name.startsWith("."))
    .flatMap((name) => name.startsWith("@") ? readdirSync(name).map((inner) => join(name, inner)) : [name]);
  for (const dir of packages) {
    const { bin } = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
    const tools = typeof bin === "string" ? [bin] : Object.values(bin ?? {});
    for (const tool of tools) rmSync(join(dir, tool), { force: true });
  }
')
# Nothing in the modules runs on its own; libraries are plain files, as Debian ships them,
# and stripped as Debian strips its own.
find "$modules" -type f -exec chmod 644 {} +
find "$modules" -name '*.node' -exec strip --strip-unneeded --remove-section=.comment --remove-section=.note {} +

# The bundled runtime must load every native module it is given.
(cd "$STAGE" && "$RUNTIME" -e '
  const Database = require("better-sqlite3");
  new Database(":memory:").prepare("select 1").get();
  require("@napi-rs/keyring");
')
