#!/usr/bin/env bash
# scripts/release-tarball.sh --sign KEY: each tarball gets a detached,
# ASCII-armoured signature that gpgv accepts with that key alone and refuses
# for a tarball changed by one byte; without --sign there is none, an earlier
# run's is not left beside a new tarball, and a key gpg does not have fails
# the run without a signature.
# Usage: run_signed_tarball_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# Where the signing tools are not all installed (the arm64 root has gpg but
# no agent), nothing to test.
for tool in gpg gpg-agent gpgv gpgconf; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here"; exit 77; }
done
work=$(mktemp -d)
export GNUPGHOME=$work/gnupg
# The agent this test's key starts ends with it.
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-generate-key 'BALMOT test <test@balmot.example.org>' \
  ed25519 sign never 2>/dev/null
key=$(gpg --batch --quiet --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
gpg --batch --export "$key" >"$work/key.gpg"

out=$work/release
tarball=$("$source_dir/scripts/release-tarball.sh" --sign "$key" "$out" 2>"$work/err") ||
  { cat "$work/err"; echo "release-tarball.sh --sign failed"; exit 1; }
orig=$(ls "$out"/balmot_*.orig.tar.xz)
for file in "$tarball" "$orig"; do
  head -n 1 "$file.asc" | grep -qx -- '-----BEGIN PGP SIGNATURE-----' ||
    { echo "$file.asc is not an ASCII-armoured signature"; exit 1; }
  gpgv --keyring "$work/key.gpg" "$file.asc" "$file" 2>/dev/null ||
    { echo "gpgv refuses $file.asc"; exit 1; }
done
# One byte changed (its bits flipped, so that it differs whatever it was):
# refused.
cp "$tarball" "$work/changed.tar.xz"
byte=$(od -An -tu1 -j100 -N1 "$tarball" | tr -d ' ')
# shellcheck disable=SC2059 # the format is the escape of the flipped byte
printf "$(printf '\\%03o' $((byte ^ 255)))" |
  dd of="$work/changed.tar.xz" bs=1 seek=100 conv=notrunc status=none
if cmp -s "$tarball" "$work/changed.tar.xz"; then
  echo "the changed tarball is the same as the signed one"
  exit 1
fi
if gpgv --keyring "$work/key.gpg" "$tarball.asc" "$work/changed.tar.xz" 2>/dev/null; then
  echo "gpgv accepts the signature for a changed tarball"
  exit 1
fi
echo "signed: $(basename "$tarball").asc and $(basename "$orig").asc verify"

# Without --sign: no signature, not even the one the run before made.
"$source_dir/scripts/release-tarball.sh" "$out" >/dev/null
if [ -e "$tarball.asc" ] || [ -e "$orig.asc" ]; then
  echo "a tarball made without --sign has a signature beside it"
  exit 1
fi
# A key gpg does not have: the run fails and signs nothing.
if "$source_dir/scripts/release-tarball.sh" --sign 0000000000000000000000000000000000000000 \
  "$out" >/dev/null 2>"$work/err"; then
  echo "release-tarball.sh --sign with an unknown key succeeded"
  exit 1
fi
if [ -e "$tarball.asc" ] || [ -e "$tarball.asc.partial" ]; then
  echo "a failed signing left a signature behind"
  exit 1
fi
echo "signed tarball test passed"
