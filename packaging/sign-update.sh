#!/bin/sh
# Signs an update archive with minisign and prints the Base64 of the signature file, which is what
# the manifest's `signature` of the platform holds. The trusted comment names the release the
# archive is, and the updater refuses an archive whose comment names another:
#   timestamp:<seconds>\tfile:<file name the manifest's URL ends in>\tversion:<version>\tplatform:<key>
# usage: sign-update.sh SECRET_KEY ARCHIVE VERSION PLATFORM [FILE_NAME]
#   PLATFORM is linux-x86_64 or linux-aarch64; FILE_NAME defaults to the archive's own name.
set -eu
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "usage: $0 SECRET_KEY ARCHIVE VERSION PLATFORM [FILE_NAME]" >&2
  exit 2
fi
key=$1 archive=$2 version=$3 platform=$4
file=${5:-$(basename "$archive")}
for value in "$file" "$version" "$platform"; do
  case $value in
    *"$(printf '\t')"* | "") echo "$0: \"$value\" cannot be named in the trusted comment" >&2; exit 2 ;;
  esac
done
signature=$(mktemp)
trap 'rm -f "$signature"' EXIT
comment=$(printf 'timestamp:%s\tfile:%s\tversion:%s\tplatform:%s' "$(date +%s)" "$file" "$version" "$platform")
minisign -S -s "$key" -m "$archive" -x "$signature" -t "$comment" >&2
base64 -w0 "$signature"
