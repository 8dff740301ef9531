#!/usr/bin/env bash
# End-to-end tests of what kry may consume and where it may write: the real binary in
# scratch folders; every case names the files that must come through it unchanged.
: "${KRY:?path of the kry binary}" "${WRITE_KEY:?path of write_key}" "${FORGEL:?path of forgel}"
. "$(dirname "$0")/lib.sh"

key() { "$WRITE_KEY" "$dir/KRY.KEY" 11 3; }
size() { stat -c %s "$1"; }
# Puts name $2 into the name field of cipher text $1.
name() { { printf '%s' "$2"; head -c $((81 - ${#2})) /dev/zero; } | dd of="$dir/$1" conv=notrunc status=none; }
# Flips every bit of byte $2 (from 0) of file $1.
flip() {
    local b
    b=$(od -An -tu1 -j"$2" -N1 "$dir/$1" | tr -d ' ')
    printf "\\$(printf %o $((b ^ 255)))" | dd of="$dir/$1" bs=1 seek="$2" conv=notrunc status=none
}
# A cipher text whose name field holds $2, with $3 value bytes after it.
cipher() { { printf '%s' "$2"; head -c $((81 - ${#2})) /dev/zero; head -c "$3" /dev/zero | tr '\0' 'A'; } >"$dir/$1"; }
sums() { [ $# = 0 ] || (cd "$dir" && sha256sum "$@" 2>&1); }
is_root() { [ "$(id -u)" = 0 ]; }
# A listening socket named $1, left behind as a file of its kind.
mksock() {
    python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1" 2>/dev/null ||
        perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1)' "$1"
}
no_escape() { ! grep -q $'\x1b' "$scratch/out.bin"; }

# ---- the table -------------------------------------------------------------------
# Each row: name | setup (shell, in the case folder) | arguments (leading VAR=value
# words go into the environment) | exit code | files that must be intact | a check
# afterwards (shell, in the case folder) | text the output must hold. Every case starts
# with KRY.KEY (3 keys) and A.TXT.
rows=(
    "input is a pipe|mkfifo PIPE|/E /K1 /OTP1300 PIPE P.KRY|25|KRY.KEY A.TXT|[ -p PIPE ] && [ ! -e P.KRY ]|■ Error: File < PIPE > is no regular file (a pipe, a device or a socket)"
    "input is a device|ln -s /dev/zero DEV|/E /K1 /OTP1300 DEV|25|KRY.KEY|[ -L DEV ] && [ ! -e DEV.KRY ]|is no regular file"
    "output is /dev/null: the input is kept||/E /K1 /OTP1300 A.TXT /dev/null|0|A.TXT|[ -s KRY.LOG ]|■ >> Not deleted: <A.TXT> is kept, as </dev/null> is no regular file."
    "decipher to /dev/null: the cipher text is kept|\$KRY /E /K1 /OTP1300 A.TXT|/D /K1 /OTP1300 A.KRY /dev/null|0|A.KRY|[ ! -e A.TXT ]|■ >> Not deleted: <A.KRY> is kept"
    "input is the key file|cp KRY.KEY COPY|/E /K1 /OTP1300 KRY.KEY|27|KRY.KEY|cmp -s KRY.KEY COPY && [ ! -e KRY.KRY ]|■ Error: File < KRY.KEY > is the key file of this run."
    "input is a link to the key file|ln KRY.KEY HARD.KEY|/E /K1 /OTP1300 HARD.KEY|27|KRY.KEY|[ -e HARD.KEY ]|is the key file of this run"
    "output is the key file||/E /K1 /OTP1300 A.TXT KRY.KEY|27|KRY.KEY A.TXT||KRY never ciphers, overwrites or deletes its own files."
    "output is a link to KRY.LOG|printf 'old entry\r\n' >KRY.LOG; ln -s KRY.LOG L|/E /K1 /OTP1300 A.TXT L|27|KRY.KEY A.TXT KRY.LOG||is KRY.LOG, the usage log of this run"
    "output is STAT.LOG, which does not exist yet||/E /K1 /OTP1300 A.TXT STAT.LOG|27|KRY.KEY A.TXT|[ ! -e STAT.LOG ]|is STAT.LOG, the trace of this run"
    "input is STAT.LOG|printf 'trace\r\n' >STAT.LOG|/E /K1 /OTP1300 STAT.LOG|27|STAT.LOG|[ ! -e STAT.KRY ]|is STAT.LOG, the trace of this run"
    "stored name is absolute|cipher A.KRY /tmp/KRY-SAFETY-TEST 4|/D /K1 /OTP1300 A.KRY|28|A.KRY|[ ! -e /tmp/KRY-SAFETY-TEST ]|■ Error: The name stored in < A.KRY > leads out of the current folder:
         /tmp/KRY-SAFETY-TEST
         Please name the output file on the command line:
         KRY /D /K1 /OTP1300 A.KRY  out_file_name"
    "stored name climbs out|mkdir in; cipher in/A.KRY ../A.TXT 4|/D /K1 /OTP1300 in/A.KRY|28|A.TXT in/A.KRY||         ../A.TXT"
    "stored name is the key file|cipher A.KRY KRY.KEY 4|/D /K1 /OTP1300 A.KRY|27|KRY.KEY A.KRY||is the key file of this run"
    "stored name is STAT.LOG|printf 'trace\r\n' >STAT.LOG; cipher A.KRY STAT.LOG 4|/D /K1 /OTP1300 A.KRY|27|STAT.LOG A.KRY||is STAT.LOG"
    "the command line names the output of /D|\$KRY /E /K1 /OTP1300 A.TXT; name A.KRY ../A.TXT|/D /K1 /OTP1300 A.KRY B.TXT|0|KRY.KEY|[ \"\$(cat B.TXT)\" = \"The quick brown fox jumps over the lazy dog.\" ] && [ ! -e A.KRY ]|[ B.TXT ] ◄════ ═▌A.KRY▐═"
    "a wrong key number is stopped by the check|\$KRY /E /K1 /OTP1300 A.TXT|/D /K2 /OTP1300 A.KRY|32|A.KRY KRY.LOG|[ ! -e A.TXT ]|■ Error: File < A.KRY > does not decipher with this key and pad size:
         byte 1 would not encipher back to the value stored for it.
         Either the key number (#2) or the one-time-pad size (1300) is
         not the one it was enciphered with, or the file is damaged.
         Nothing was changed: < A.KRY > is kept as it was."
    "a wrong pad size is stopped by the check|\$KRY /E /K1 /OTP1300 A.TXT|/D /K1 /OTP1400 A.KRY|32|A.KRY KRY.LOG|[ ! -e A.TXT ]|or the one-time-pad size (1400) is"
    "a flipped byte in the middle is stopped by the check|\$KRY /E /K1 /OTP1300 A.TXT; flip A.KRY 126|/D /K1 /OTP1300 A.KRY|32|A.KRY KRY.LOG|[ ! -e A.TXT ]|byte 22 would not encipher back"
    "cipher text of odd length is damaged|cipher A.KRY A.TXT 3|/D /K1 /OTP1300 A.KRY|31|A.KRY A.TXT||is damaged: it holds 84 bytes"
    "key file is a pipe|rm KRY.KEY; mkfifo KRY.KEY|/E /K1 /OTP1300 A.TXT|30|A.TXT|[ ! -e A.KRY ]|■ Error: Key file < KRY.KEY > is no regular file"
    "/K65537 is no key 1||/E /K65537 /OTP1300 A.TXT|11|A.TXT KRY.KEY|[ ! -e A.KRY ]|■ KRY ERROR: Key ID #65537 invalid.  Total keys available: 3"
    "/K-70000 is no key||/E /K-70000 /OTP1300 A.TXT|11|A.TXT||Key ID #-70000 invalid."
    "/K99999999999999999999 is no key||/E /K99999999999999999999 /OTP1300 A.TXT|11|A.TXT||Key ID #99999999999999999999 invalid."
    # What a shell makes of a wildcard, and outputs that are there already.
    "a wildcard's three names are refused before anything is opened|cp A.TXT a.txt; cp A.TXT b.txt; cp A.TXT c.txt|/E /K1 /OTP1300 a.txt b.txt c.txt|33|KRY.KEY a.txt b.txt c.txt|[ ! -e a.KRY ] && [ ! -e KRY.LOG ]|■ Error: Too many arguments: from < c.txt > on they have no place."
    "/D with more than its places|\$KRY /E /K1 /OTP1300 A.TXT|/D /K1 /OTP1300 A.KRY X.TXT Y.TXT|33|A.KRY|[ ! -e X.TXT ]|from < Y.TXT > on"
    "an existing output named on the command line is not replaced|printf keep >B.TXT|/E /K1 /OTP1300 A.TXT B.TXT|34|A.TXT B.TXT|[ ! -e KRY.LOG ]|■ Error: File < B.TXT > exists and was not replaced.
         Please name another output file, or add /Y to replace it."
    "an existing derived name is not replaced|\$KRY /E /K1 /OTP1300 A.TXT; printf second >A.DOC|/E /K1 /OTP1300 A.DOC|34|A.KRY A.DOC||< A.KRY > exists and was not replaced"
    "an existing stored name is not replaced|\$KRY /E /K1 /OTP1300 A.TXT; printf newer >A.TXT|/D /K1 /OTP1300 A.KRY|34|A.KRY A.TXT||< A.TXT > exists and was not replaced"
    "/Y after the directive replaces an older cipher text|cipher B.KRY OLD.TXT 4|/E /Y /K1 /OTP1300 A.TXT B.KRY|0||[ \"\$(size B.KRY)\" = 171 ] && [ ! -e A.TXT ]|Automatically Deleting"
    # A pattern that names two files gives an input and an output: /Y replaces only a
    # file of the kind the run writes.
    "/E /Y over a pattern's second plaintext|cp A.TXT B.TXT|/E /K1 /OTP1300 A.TXT B.TXT /Y|44|A.TXT B.TXT|[ ! -e KRY.LOG ]|■ Error: File < B.TXT > exists and is no KRY cipher text.
         /E replaces only an older cipher text, also with /Y.
         The name may have come from a pattern such as *.TXT that named"
    "/E /Y over a file of a cipher text's name field but odd length|cipher B.KRY OLD.TXT 3|/E /K1 /OTP1300 A.TXT B.KRY /Y|44|A.TXT B.KRY||is no KRY cipher text"
    "/D /Y over a pattern's second cipher text|\$KRY /E /K1 /OTP1300 A.TXT; cipher B.KRY OLD.TXT 4|/D /K1 /OTP1300 A.KRY B.KRY /Y|44|A.KRY B.KRY|[ ! -e A.TXT ]|■ Error: File < B.KRY > exists and is a KRY cipher text.
         /D never replaces a cipher text, also with /Y."
    "/y at the end replaces a stored name|\$KRY /E /K1 /OTP1300 A.TXT; printf newer >A.TXT|/D /K1 /OTP1300 A.KRY /y|0||grep -q 'quick brown' A.TXT && [ ! -e A.KRY ]|Removing File"
    "the derived name stands beside the input|mkdir v1.0; mv A.TXT v1.0/a.txt|/E /K1 /OTP1300 v1.0/a.txt|0||[ -s v1.0/a.KRY ] && [ ! -e v1.KRY.txt ]|═▌v1.0/a.KRY▐═"
    "./a.txt gives ./a.KRY, no hidden file|mv A.TXT a.txt|/E /K1 /OTP1300 ./a.txt|0||[ -s a.KRY ] && [ ! -e .KRYtxt ]|"
    # Derived names: the last extension goes; a dot that begins the name starts none.
    "data.json gives data.KRY|mv A.TXT data.json|/E /K1 /OTP1300 data.json|0||[ -s data.KRY ] && [ ! -e data.KRYn ]|═▌data.KRY▐═"
    "v1.0.txt gives v1.0.KRY|mv A.TXT v1.0.txt|/E /K1 /OTP1300 v1.0.txt|0||[ -s v1.0.KRY ]|═▌v1.0.KRY▐═"
    "archive.tar.gz gives archive.tar.KRY|mv A.TXT archive.tar.gz|/E /K1 /OTP1300 archive.tar.gz|0||[ -s archive.tar.KRY ]|═▌archive.tar.KRY▐═"
    ".bashrc gives .bashrc.KRY|mv A.TXT .bashrc|/E /K1 /OTP1300 .bashrc|0||[ -s .bashrc.KRY ] && [ ! -e .KRYhrc ]|═▌.bashrc.KRY▐═"
    "REPORT.C gives REPORT.KRY, as it always did|mv A.TXT REPORT.C|/E /K1 /OTP1300 REPORT.C|0||[ -s REPORT.KRY ]|═▌REPORT.KRY▐═"
    # The name field holds the file's own name: a long path is taken, and /D restores the
    # file in the current folder.
    "a path of 200 characters enciphers and deciphers here|d=\$(printf 'folder%.0s/' \$(seq 28)); mkdir -p \"\$d\"; mv A.TXT \"\$d\"; \$KRY /E /K1 /OTP1300 \"\$PWD/\$d/A.TXT\" >/dev/null; mv \"\$d/A.KRY\" .|/D /K1 /OTP1300 A.KRY|0||grep -q 'quick brown' A.TXT && [ ! -e A.KRY ]|Removing File"
    "an own name of 81 characters is refused|mv A.TXT nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn|/E /K1 /OTP1300 nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn|12|KRY.KEY||File name longer than 80 characters"
    # KRY_KEY names the key file; one that cannot be read is never passed over.
    "KRY_KEY names the key file|mkdir keys; mv KRY.KEY keys/MY.KEY|KRY_KEY=keys/MY.KEY /E /K1 /OTP1300 A.TXT|0|keys/MY.KEY|[ -s A.KRY ]|Automatically Deleting"
    "KRY_KEY that names no file|cp KRY.KEY COPY|KRY_KEY=NONE.KEY /E /K1 /OTP1300 A.TXT|46|A.TXT KRY.KEY|[ ! -e A.KRY ]|■ Error: Cannot open file < NONE.KEY > for READING
         (No such file or directory)
         It is the key file KRY_KEY names."
    # An output link the user typed is written through: the link stays.
    "an own link typed as the output is written through|mkdir out; ln -s out/B.KRY LNK|/E /K1 /OTP1300 A.TXT LNK|0||[ -L LNK ] && [ \"\$(size out/B.KRY)\" = 171 ] && [ ! -e A.TXT ]|Automatically Deleting"
    "a link to a plaintext is refused as /E's output, also with /Y|cp A.TXT B.TXT; ln -s B.TXT LNK|/E /K1 /OTP1300 A.TXT LNK /Y|44|A.TXT B.TXT|[ -L LNK ]|< B.TXT > exists and is no KRY cipher text"
    "a derived name that is an own link: the link is replaced, as before|cipher OLD.KRY OLD.TXT 4; ln -s OLD.KRY A.KRY|/E /K1 /OTP1300 A.TXT /Y|0|OLD.KRY|[ -f A.KRY ] && [ ! -L A.KRY ] && [ \"\$(size A.KRY)\" = 171 ]|Automatically Deleting"
    "a link that loops is refused|ln -s LOOP LOOP|/E /K1 /OTP1300 A.TXT LOOP|47|A.TXT|[ -L LOOP ]|The symbolic link < LOOP > leads nowhere KRY can follow"
    # The trace only when asked for.
    "no STAT.LOG unless asked for||/E /K1 /OTP1300 A.TXT|0||[ ! -e STAT.LOG ] && [ -s A.KRY ] && [ -s KRY.LOG ]|Automatically Deleting"
    "KRY_STAT=on writes STAT.LOG||KRY_STAT=on /E /K1 /OTP1300 A.TXT|0||[ -s STAT.LOG ]|"
    # What is consumed.
    "an input reached through a link is kept|mv A.TXT REAL.TXT; ln -s REAL.TXT IN.TXT|/E /K1 /OTP1300 IN.TXT|0|REAL.TXT|[ -L IN.TXT ] && [ -s IN.KRY ]|■ >> Not deleted: <IN.TXT> is kept, as it is a symbolic link."
    "an input with a second name is kept|ln A.TXT OTHER.TXT|/E /K1 /OTP1300 A.TXT|0|A.TXT OTHER.TXT|[ -s A.KRY ]|■ >> Not deleted: <A.TXT> is kept, as it has other names (hard links)."
    "a socket as input|mksock SOCK|/E /K1 /OTP1300 SOCK S.KRY|25|KRY.KEY|[ -S SOCK ] && [ ! -e S.KRY ]|■ Error: File < SOCK > is no regular file (a pipe, a device or a socket)"
    # Stored names, pipes and the logs.
    "a stored name through a link to another folder|mkdir elsewhere; ln -s elsewhere lnk; cipher A.KRY lnk/VICTIM 4|/D /K1 /OTP1300 A.KRY|28|A.KRY|[ ! -e elsewhere/VICTIM ]|         lnk/VICTIM  (through a symbolic link)"
    "a stored name that is a link|\$KRY /E /K1 /OTP1300 A.TXT; ln -s /dev/null A.TXT|/D /K1 /OTP1300 A.KRY|28|A.KRY|[ -L A.TXT ]|A.TXT  (through a symbolic link)"
    "a stored name that is a pipe is refused, not waited on|\$KRY /E /K1 /OTP1300 A.TXT; mkfifo A.TXT|/D /K1 /OTP1300 A.KRY|38|A.KRY|[ -p A.TXT ]|■ Error: < A.TXT > is no regular file (a pipe, a device or a socket)
         KRY writes into such a file only when it is named as the"
    "a derived name that is a pipe|mkfifo A.KRY|/E /K1 /OTP1300 A.TXT|38|A.TXT|[ -p A.KRY ]|< A.KRY > is no regular file"
    "a typed pipe nobody reads is not waited on|mkfifo P|/E /K1 /OTP1300 A.TXT P|7|A.TXT||■ Error: Cannot open file < P > for WRITING
         (it is a pipe that nobody reads)"
    "a KRY.LOG pipe nobody reads|mkfifo KRY.LOG|/E /K1 /OTP1300 A.TXT|8|A.TXT|[ ! -e A.KRY ]|(it is a pipe that nobody reads)"
    "a STAT.LOG pipe nobody reads|mkfifo STAT.LOG|KRY_STAT=on /E /K1 /OTP1300 A.TXT|99|A.TXT|[ ! -e A.KRY ]|(it is a pipe that nobody reads)"
    "a name field with a line end is no cipher text|cipher A.KRY \"\$(printf 'A\\nB')\" 4|/D /K1 /OTP1300 A.KRY|39|A.KRY|set -- *; [ \$# = 3 ]|■ Error: File < A.KRY > is no KRY cipher text:"
    "a name field with an escape is no cipher text|cipher A.KRY \"\$(printf 'X\\033[2J')\" 4|/D /K1 /OTP1300 A.KRY X.TXT|39|A.KRY|no_escape && [ ! -e X.TXT ]|is no KRY cipher text"
    "an own KRY.LOG that others may read|printf 'old\\r\\n' >KRY.LOG; chmod 644 KRY.LOG|/E /K1 /OTP1300 A.TXT|41|A.TXT KRY.LOG|[ ! -e A.KRY ]|■ Error: < KRY.LOG > belongs to another user, or others may read it.
         It would receive the names, key number and pad size."
    "an own STAT.LOG that others may read|: >STAT.LOG; chmod 640 STAT.LOG|KRY_STAT=on /E /K1 /OTP1300 A.TXT|41|A.TXT STAT.LOG|[ ! -e A.KRY ]|It would receive the trace of this run, which holds the whole plaintext."
    "a failed run leaves no KRY.LOG or STAT.LOG|\$KRY /E /K1 /OTP1300 A.TXT; rm KRY.LOG STAT.LOG|/D /K2 /OTP1300 A.KRY|32|A.KRY|[ ! -e KRY.LOG ] && [ ! -e STAT.LOG ]|"
    "deciphering makes no STAT.LOG|\$KRY /E /K1 /OTP1300 A.TXT; rm STAT.LOG|/D /K1 /OTP1300 A.KRY|0||[ ! -e STAT.LOG ] && [ -s KRY.LOG ]|Removing File"
    # Bytes that would go out in the clear: record 3 can meet no select hit.
    "a byte no select hit can change stops the run before it|\$WRITE_KEY KRY.KEY 11 3 3.select_digit=12|/E /K1 /OTP1300 A.TXT|42|A.TXT|[ ! -e A.KRY ] && [ ! -e KRY.LOG ] && [ ! -e STAT.LOG ]|■ KRY ERROR: Byte 3 of < A.TXT > would be stored in the clear:
             no select hit of key ID #1 met it within the one-time pad
             of 1300 digits, so its cipher value would be the byte itself.
             A new key carries about as much at this pad size: please split
             the file into parts (split -b 1M) and encipher each part with"
    "the part size for larger pads|\$WRITE_KEY KRY.KEY 11 3 3.select_digit=12|/E /K1 /OTP1301 A.TXT|42|A.TXT||(split -b 300K)"
    "KRY_CLEAR=allow stores it as the cipher always has|\$WRITE_KEY KRY.KEY 11 3 3.select_digit=12|KRY_CLEAR=allow /E /K1 /OTP1300 A.TXT|0||v=\$(od -An -tu2 -j87 -N2 A.KRY); [ \$v = 32 ]|Automatically Deleting"
    # Whoever may read the key may read the cipher text.
    "a key file others may read is not used|chmod 644 KRY.KEY|/E /K1 /OTP1300 A.TXT|53|A.TXT KRY.KEY|[ ! -e A.KRY ] && [ ! -e KRY.LOG ]|■ Error: Key file < KRY.KEY > belongs to another user, or others may
         read it.  KRY uses no key that anyone else can read: the cipher
         texts made with it would be theirs to read.  If the file is your
         own, make it yours alone:  chmod 600 KRY.KEY"
)
if is_root; then
    # Links owned by another user (root can make them).
    rows+=(
        "output is another user's link|ln -s ELSEWHERE OUT.KRY; chown -h nobody OUT.KRY|/E /K1 /OTP1300 A.TXT OUT.KRY|29|A.TXT|[ ! -e ELSEWHERE ]|■ Error: < OUT.KRY > is a symbolic link owned by another user"
        "STAT.LOG is another user's link|ln -s ELSEWHERE STAT.LOG; chown -h nobody STAT.LOG|KRY_STAT=on /E /K1 /OTP1300 A.TXT|29|A.TXT|[ ! -e ELSEWHERE ] && [ ! -e A.KRY ]|< STAT.LOG > is a symbolic link owned by another user"
        "KRY.LOG is another user's link|ln -s ELSEWHERE KRY.LOG; chown -h nobody KRY.LOG|/E /K1 /OTP1300 A.TXT|29|A.TXT|[ ! -e ELSEWHERE ]|< KRY.LOG > is a symbolic link"
        "the input is another user's link|cp A.TXT B.TXT; ln -s B.TXT IN; chown -h nobody IN|/E /K1 /OTP1300 IN|29|B.TXT||< IN > is a symbolic link"
        "the own user's link is followed|printf 'old\r\n' >REAL.LOG; chmod 600 REAL.LOG; ln -s REAL.LOG STAT.LOG|KRY_STAT=on /E /K1 /OTP1300 A.TXT|0||[ \"\$(size REAL.LOG)\" -gt 100 ] && [ -L STAT.LOG ]|Automatically Deleting"
        # Files another user prepared in a shared folder receive nothing.
        "another user's STAT.LOG open to all|runuser -u nobody -- sh -c 'umask 0; : >STAT.LOG'|KRY_STAT=on /E /K1 /OTP1300 A.TXT|41|A.TXT STAT.LOG|[ ! -e A.KRY ] && [ ! -s STAT.LOG ]|< STAT.LOG > belongs to another user, or others may read it."
        "another user's KRY.LOG open to all|runuser -u nobody -- sh -c 'umask 0; : >KRY.LOG'|/E /K1 /OTP1300 A.TXT|41|A.TXT KRY.LOG|[ ! -e A.KRY ]|< KRY.LOG > belongs to another user"
        "another user's file under the stored name, even with /Y|\$KRY /E /K1 /OTP1300 A.TXT; runuser -u nobody -- sh -c 'umask 0; : >A.TXT'|/D /Y /K1 /OTP1300 A.KRY|41|A.KRY A.TXT|[ \"\$(stat -c %U A.TXT)\" = nobody ]|< A.TXT > belongs to another user"
        "an own output link that leads through another user's link|ln -s ELSEWHERE THEIRS; chown -h nobody THEIRS; ln -s THEIRS MINE|/E /K1 /OTP1300 A.TXT MINE|29|A.TXT|[ ! -e ELSEWHERE ] && [ -L MINE ]|< THEIRS > is a symbolic link owned by another user"
        "another user's pipe named as the output|runuser -u nobody -- mkfifo P|/E /K1 /OTP1300 A.TXT P|41|A.TXT|[ -p P ]|< P > belongs to another user"
        # A key file planted by another user is that user's key.
        "another user's key file is not used|runuser -u nobody -- true; chown nobody KRY.KEY|/E /K1 /OTP1300 A.TXT|53|A.TXT KRY.KEY|[ ! -e A.KRY ]|■ Error: Key file < KRY.KEY > belongs to another user"
        # A run record is judged on itself: this link leads to a file of the user's own
        # that holds "0", which would cut STAT.LOG back to nothing.
        "another user's link as STAT.LOG's run record cuts nothing|printf 'earlier\r\n' >STAT.LOG; chmod 600 STAT.LOG; runuser -u nobody -- ln -s /proc/self/oom_score_adj STAT.LOG.run|KRY_STAT=on /E /K1 /OTP1300 A.TXT|0||[ \"\$(head -c 7 STAT.LOG)\" = earlier ] && [ ! -e STAT.LOG.run ]|Automatically Deleting"
    )
else
    echo "  skipped: links of another user need root to make"
fi

for row in "${rows[@]}"; do
    IFS='|' read -r -d '' name setup args want intact check text <<<"$row" || true
    text=${text%$'\n'}
    begin "$name"
    key
    printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
    if [[ $setup == *runuser* ]]; then
        chmod 1777 "$dir"   # a shared folder, as /tmp is
        chmod 755 "$scratch"
    fi
    (cd "$dir" && KRY=$KRY eval "$setup") >/dev/null 2>&1 </dev/null
    before=$(sums $intact)
    # shellcheck disable=SC2086
    set -- $args
    envs=()
    while [[ $1 == [A-Z]*=* ]]; do
        envs+=("$1")
        shift
    done
    run_in_dir "" timeout 20 env "${envs[@]}" "$KRY" "$@"
    expect_code "$want"
    after=$(sums $intact)
    [ "$before" = "$after" ] || fail "files changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
    if [ -n "$check" ]; then
        (cd "$dir" && eval "$check") || fail "check failed: $check"
    fi
    [ -z "$text" ] || expect_out "$text"
    [ "$want" = 0 ] || expect_trailer tab
    # Refused runs write nothing, and no run leaves a temporary behind.
    find "$dir" -name '*.partial-*' | grep -q . && fail "a temporary is left"
done

# ---- the standard output -----------------------------------------------------------
# Through a pipe the stream carries the cipher text alone, the screen goes to standard
# error, and the input is kept; a link to the standard output is left as it is.
for target in - /dev/stdout LNK; do
    begin "output $target through a pipe: the cipher text alone"
    key
    printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
    mkdir "$dir/ref"
    cp "$dir/KRY.KEY" "$dir/A.TXT" "$dir/ref/"
    (cd "$dir/ref" && "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null)
    ln -s /dev/stdout "$dir/LNK"
    (cd "$dir" && "$KRY" /E /K1 /OTP1300 A.TXT "$target" </dev/null 2>"$scratch/err" |
        cat >"$scratch/piped"; exit "${PIPESTATUS[0]}")
    code=$?
    out=$(cat "$scratch/err")
    expect_code 0
    expect_same "$scratch/piped" "$dir/ref/A.KRY"
    expect_out "■ >> Original File [ A.TXT ]"
    expect_out "■ >> Not deleted: <A.TXT> is kept"
    expect_file A.TXT
    [ -L "$dir/LNK" ] && [ -L /dev/stdout ] || fail "a link to the standard output was replaced"
    expect_no_file -
done

begin "the standard output sent into KRY.LOG is refused"
key
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
printf 'earlier\r\n' >"$dir/KRY.LOG"
chmod 600 "$dir/KRY.LOG"
(cd "$dir" && "$KRY" /E /K1 /OTP1300 A.TXT - </dev/null >>KRY.LOG 2>"$scratch/err")
code=$?
out=$(cat "$scratch/err")
expect_code 27
expect_out "is KRY.LOG, the usage log of this run."
expect_same "$dir/KRY.LOG" <(printf 'earlier\r\n')
expect_file A.TXT

begin "/D to the standard output: the plaintext alone"
key
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
cp "$dir/A.TXT" "$dir/orig"
(cd "$dir" && "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null)
(cd "$dir" && "$KRY" /D /K1 /OTP1300 A.KRY - </dev/null 2>/dev/null | cat >"$scratch/piped")
expect_same "$scratch/piped" "$dir/orig"
expect_file A.KRY
expect_no_file A.TXT

# ---- cases that need a second process --------------------------------------------
# They follow a run by its trace, and look at the traces runs leave: they ask for it.
export KRY_STAT=on
# Starts kry in the case folder in the background; pid in $pid, output in out.bin.
start_run() {
    (cd "$dir" && exec "$KRY" "$@" </dev/null >"$scratch/out.bin" 2>&1) &
    pid=$!
}
# under_way [BYTES]: the run's trace has passed BYTES (1000), written aside or, when the
# run holds STAT.LOG, onto it.
under_way() {
    local logged
    for _ in $(seq 1 200); do
        logged=$(stat -c %s "$dir/STAT.LOG" 2>/dev/null || echo 0)
        [ "$(unnamed_bytes "$pid")" -gt "${1:-1000}" ] || [ "$logged" -gt "${1:-1000}" ] &&
            return 0
        sleep 0.02
    done
    fail "the run never got under way"
}
end_run() {
    wait "$pid"
    code=$?
    out=$(cat "$scratch/out.bin")
}

for change in "grows" "is replaced" "is renamed"; do
    begin "an input that $change during the run is kept, the cipher text too"
    key
    head -c 100000 /dev/urandom >"$dir/A.TXT"
    start_run /E /K1 /OTP1300 A.TXT
    under_way
    case $change in
        grows) printf 'appended' >>"$dir/A.TXT" ;;
        "is replaced") printf 'another file' >"$dir/NEW" && mv "$dir/NEW" "$dir/A.TXT" ;;
        "is renamed") mv "$dir/A.TXT" "$dir/MOVED.TXT" && printf 'x' >"$dir/A.TXT" ;;
    esac
    before=$(sums A.TXT)
    end_run
    expect_code 26
    expect_out "■ Error: File < A.TXT > changed during the run: it was written to,
         replaced or renamed.  It is kept, neither overwritten nor deleted.
         The output < A.KRY > is complete, made from the file as read."
    expect_trailer tab
    [ "$(sums A.TXT)" = "$before" ] || fail "A.TXT was touched"
    [ "$(size "$dir/A.KRY")" = 200081 ] || fail "cipher text not complete"
    grep -q 'Completed:' "$dir/KRY.LOG" || fail "the completed run is not logged"
done

# solo_trace NAME: the trace of NAME enciphered alone, in a folder of its own.
solo_trace() {
    local d
    d=$(mktemp -d "$scratch/solo.XXXXXX")
    cp "$dir/KRY.KEY" "$dir/$1" "$d/"
    (cd "$d" && "$KRY" /E /K1 /OTP1300 "$1" </dev/null >/dev/null)
    cat "$d/STAT.LOG"
}

begin "kill -9 leaves no temporary, and its trace goes with the next run"
key
head -c 100000 /dev/urandom >"$dir/A.TXT"
printf 'abc' >"$dir/B.TXT"
solo_trace B.TXT >"$scratch/b.log"
printf 'earlier\r\n' >"$dir/STAT.LOG"
chmod 600 "$dir/STAT.LOG"
before=$(sums A.TXT)
start_run /E /K1 /OTP1300 A.TXT
under_way 100000
kill -9 "$pid"
end_run
[ "$(sums A.TXT)" = "$before" ] || fail "A.TXT changed"
# What the killed run wrote stays until the next run; the record says where it began.
expect_same "$dir/STAT.LOG.run" <(printf '9\n')
expect_files 5   # KRY.KEY A.TXT B.TXT STAT.LOG STAT.LOG.run
(cd "$dir" && "$KRY" /E /K1 /OTP1300 B.TXT </dev/null >/dev/null)
expect_same "$dir/STAT.LOG" <(printf 'earlier\r\n' && cat "$scratch/b.log")
expect_no_file STAT.LOG.run

begin "the deciphered plaintext is for its owner only"
key
printf 'secret' >"$dir/A.TXT"
chmod 644 "$dir/A.TXT"
(cd "$dir" && umask 022 && "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null &&
    "$KRY" /D /K1 /OTP1300 A.KRY </dev/null >/dev/null)
[ "$(stat -c %a "$dir/A.TXT")" = 600 ] || fail "plaintext comes back $(stat -c %a "$dir/A.TXT")"
expect_same "$dir/A.TXT" <(printf 'secret')

begin "a control character in a typed name is refused and never shown"
key
printf 'The quick brown fox jumps over the lazy dog.\n' >"$dir/A.TXT"
bad=$(printf 'a\033[2Jb')
cp "$dir/A.TXT" "$dir/$bad"
run_in_dir "" "$KRY" /E /K1 /OTP1300 "$bad"
expect_code 40
expect_out "■ Error: File name < a?[2Jb > holds control characters"
no_escape || fail "the escape reached the output"
expect_same "$dir/$bad" "$dir/A.TXT"
expect_files 3   # KRY.KEY A.TXT and the file of that name

begin "a real key worn out by a long file stops where it would store a byte as it is"
"$FORGEL" -o "$dir/KRY.KEY" >/dev/null
head -c 1000000 /dev/urandom >"$dir/A.TXT"
before=$(sums A.TXT)
run_in_dir "" env KRY_STAT=off "$KRY" /E /K1 /OTP20000 A.TXT
expect_code 42
at=$(grep -o 'Byte [0-9]*' "$scratch/out.bin" | head -n 1 | tr -dc 0-9)
# Fresh keys carry about 330 to 380 KB at this pad size.
[ "${at:-0}" -gt 200000 ] || fail "stopped at byte ${at:-?}: no sign of wear"
[ "$(sums A.TXT)" = "$before" ] || fail "A.TXT changed"
expect_files 2   # KRY.KEY A.TXT

begin "a second run on an input in use is refused at once"
key
head -c 200000 /dev/urandom >"$dir/A.TXT"
cp "$dir/A.TXT" "$scratch/orig"
start_run /E /K1 /OTP1300 A.TXT
under_way
(cd "$dir" && exec "$KRY" /E /K1 /OTP1300 A.TXT B.KRY </dev/null >"$scratch/second" 2>&1)
second=$?
[ "$second" = 35 ] || fail "the second run exited with $second, expected 35"
grep -q "■ Error: File < A.TXT > is in use by another KRY run." "$scratch/second" ||
    fail "the second run does not say why"
end_run
expect_code 0
expect_no_file B.KRY
(cd "$dir" && "$KRY" /D /K1 /OTP1300 A.KRY </dev/null >/dev/null)
expect_same "$dir/A.TXT" "$scratch/orig"

begin "a signal during the wipe: the input is removed and the run logged, or kept whole"
key
head -c 20000 /dev/urandom >"$dir/A.TXT"
cp "$dir/A.TXT" "$scratch/orig"
# With waits, the ten tones of the wipe take a quarter of a second.
(cd "$dir" && exec env -u NO_WAITS KRY_STAT=off "$KRY" /E /K1 /OTP1300 A.TXT \
    </dev/null >"$scratch/out.bin" 2>&1) &
pid=$!
for _ in $(seq 1 500); do
    [ -e "$dir/A.KRY" ] && break
    sleep 0.01
done
kill -TERM "$pid"
end_run
[ "$(size "$dir/A.KRY")" = 40081 ] || fail "cipher text not complete"
if [ -e "$dir/A.TXT" ]; then
    expect_same "$dir/A.TXT" "$scratch/orig"
else
    grep -q 'Completed:' "$dir/KRY.LOG" 2>/dev/null || fail "input removed, run not logged"
fi

begin "a run killed during the wipe leaves nothing under the input's name; the next run clears it"
key
head -c 100000 /dev/urandom >"$dir/A.TXT"
# With waits, the ten tones of the wipe take a quarter of a second.
(cd "$dir" && exec env -u NO_WAITS KRY_STAT=off "$KRY" /E /K1 /OTP1300 A.TXT \
    </dev/null >/dev/null 2>&1) &
pid=$!
for _ in $(seq 1 1000); do
    compgen -G "$dir/A.TXT.overwritten-*" >/dev/null && break
    sleep 0.005
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
expect_no_file A.TXT
compgen -G "$dir/A.TXT.overwritten-*" >/dev/null || fail "no file under the wipe's name"
[ "$(size "$dir/A.KRY")" = 200081 ] || fail "cipher text not complete"
grep -q 'One-Time-Pad Size:         1300 digits' "$dir/KRY.LOG" || fail "the run is not logged"
printf 'x' >"$dir/B.TXT"
run_in_dir "" env KRY_STAT=off "$KRY" /E /K1 /OTP1300 B.TXT
expect_code 0
compgen -G "$dir/*.overwritten-*" >/dev/null && fail "the leftover stays"

if is_root; then
    chmod 755 "$scratch"
    # run_as_nobody ARGS...: kry as another, unprivileged user in the case folder.
    run_as_nobody() {
        # The key file of the user who runs: kry uses no other.
        [ -f "$dir/KRY.KEY" ] && chown nobody "$dir/KRY.KEY"
        (cd "$dir" && runuser -u nobody -- env NO_WAITS=1 TERM=dumb "$KRY" "$@" </dev/null) \
            >"$scratch/out.bin" 2>&1
        code=$?
        out=$(cat "$scratch/out.bin")
    }

    begin "an input in a folder the user may not write is kept whole"
    key
    chown nobody "$dir"
    mkdir "$dir/ro"
    printf 'secret text' >"$dir/ro/A.TXT"
    chown nobody "$dir/ro/A.TXT"
    run_as_nobody /E /K1 /OTP1300 ro/A.TXT A.KRY
    expect_code 36
    expect_out "■ Error: File < ro/A.TXT > cannot be removed (Permission denied):"
    expect_same "$dir/ro/A.TXT" <(printf 'secret text')
    [ "$(size "$dir/A.KRY")" = 103 ] || fail "cipher text not complete"
    grep -q 'Completed:' "$dir/KRY.LOG" || fail "the completed run is not logged"

    begin "another user's file in a sticky folder is kept whole"
    key
    chmod 1777 "$dir"
    printf 'secret text' >"$dir/A.TXT"
    chmod 666 "$dir/A.TXT"
    run_as_nobody /E /K1 /OTP1300 A.TXT
    expect_code 36
    expect_out "cannot be removed (Operation not permitted)"
    expect_same "$dir/A.TXT" <(printf 'secret text')

    begin "a link planted as KRY.LOG while the run goes on receives nothing"
    key
    chmod 1777 "$dir"
    printf 'victim\n' >"$dir/VICTIM"
    chmod 600 "$dir/VICTIM"
    printf 'secret text' >"$dir/A.TXT"
    : >"$dir/STAT.LOG"
    chmod 600 "$dir/STAT.LOG"
    # STAT.LOG held by "another run": the run waits for it at its end, when KRY.LOG,
    # not there at the start, has yet to be made.
    exec 9<"$dir/STAT.LOG"
    flock 9
    (exec 9<&- && cd "$dir" && exec env KRY_STAT=on "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >"$scratch/out.bin" 2>&1) &
    pid=$!
    for _ in $(seq 1 1000); do
        grep -q 'Waiting for STAT.LOG' "$scratch/out.bin" && break
        sleep 0.01
    done
    runuser -u nobody -- ln -s VICTIM "$dir/KRY.LOG"
    exec 9<&-
    wait "$pid"
    code=$?
    out=$(cat "$scratch/out.bin")
    expect_code 24
    expect_out "■ Error: Cannot write file < KRY.LOG > (it is another user's symbolic link, which KRY does not follow)"
    expect_same "$dir/VICTIM" <(printf 'victim\n')
    expect_same "$dir/A.TXT" <(printf 'secret text')
    [ "$(size "$dir/A.KRY")" = 103 ] || fail "cipher text not complete"

    begin "a read-only cipher text is deciphered"
    key
    chown nobody "$dir"
    printf 'secret text' >"$dir/A.TXT"
    (cd "$dir" && "$KRY" /E /K1 /OTP1300 A.TXT </dev/null >/dev/null)
    rm "$dir/KRY.LOG" "$dir/STAT.LOG"
    chown nobody "$dir/A.KRY"
    chmod 444 "$dir/A.KRY"
    run_as_nobody /D /K1 /OTP1300 A.KRY
    expect_code 0
    expect_same "$dir/A.TXT" <(printf 'secret text')
    expect_no_file A.KRY
else
    echo "  skipped: the cases of a second user need root"
fi

# ---- two runs in one folder -------------------------------------------------------
begin "two runs whose outputs get one name: the later one stops, its input kept"
key
head -c 150000 /dev/urandom >"$dir/P.TXT"
printf 'second' >"$dir/Q.TXT"
before=$(sums P.TXT)
KRY_STAT=off KRY_CLEAR=allow start_run /E /K1 /OTP20000 P.TXT OUT.KRY
under_way
(cd "$dir" && KRY_STAT=off "$KRY" /E /K1 /OTP1300 Q.TXT OUT.KRY </dev/null >/dev/null 2>&1) ||
    fail "the first run to finish did not complete"
cp "$dir/OUT.KRY" "$scratch/q.kry"
end_run
expect_code 45
expect_out "■ Error: Another file took the name < OUT.KRY > during the run."
expect_out "Nothing was changed: < P.TXT > is kept as it was."
[ "$(sums P.TXT)" = "$before" ] || fail "P.TXT changed"
expect_same "$dir/OUT.KRY" "$scratch/q.kry"
[ "$(grep -c 'USAGE LOG' "$dir/KRY.LOG")" = 1 ] || fail "the stopped run is logged"

# The trace each file gives alone, to compare the shared STAT.LOG with.

begin "two runs at once: each trace stands whole in STAT.LOG"
key
head -c 30000 /dev/urandom >"$dir/P.TXT"
head -c 20000 /dev/urandom >"$dir/Q.TXT"
solo_trace P.TXT >"$scratch/p.log"
solo_trace Q.TXT >"$scratch/q.log"
(cd "$dir" && "$KRY" /E /K1 /OTP1300 P.TXT </dev/null >/dev/null) &
first=$!
(cd "$dir" && "$KRY" /E /K1 /OTP1300 Q.TXT </dev/null >/dev/null) &
wait "$first" $!
if ! cmp -s "$dir/STAT.LOG" <(cat "$scratch/p.log" "$scratch/q.log") &&
    ! cmp -s "$dir/STAT.LOG" <(cat "$scratch/q.log" "$scratch/p.log"); then
    fail "STAT.LOG is not the two traces one after the other"
fi
[ "$(grep -c 'USAGE LOG' "$dir/KRY.LOG")" = 2 ] || fail "not two entries in KRY.LOG"

begin "a run that fails beside another takes back nothing of the other's"
key
head -c 30000 /dev/urandom >"$dir/P.TXT"
printf 'abc' >"$dir/Q.TXT"
solo_trace P.TXT >"$scratch/p.log"
start_run /E /K1 /OTP1300 P.TXT
under_way
(cd "$dir" && "$KRY" /E /K1 /OTP1300 Q.TXT /dev/full </dev/null >/dev/null 2>&1)
[ $? = 19 ] || fail "the run onto /dev/full did not fail"
end_run
expect_code 0
expect_same "$dir/STAT.LOG" "$scratch/p.log"
expect_same "$dir/Q.TXT" <(printf 'abc')

begin "a run waiting for STAT.LOG says so"
key
printf 'abc' >"$dir/A.TXT"
: >"$dir/STAT.LOG"
chmod 600 "$dir/STAT.LOG"
flock "$dir/STAT.LOG" -c "touch '$dir/held'; sleep 1" &
holder=$!
for _ in $(seq 1 100); do [ -e "$dir/held" ] && break; sleep 0.02; done
run_in_dir "" "$KRY" /E /K1 /OTP1300 A.TXT
wait "$holder"
expect_code 0
expect_out "■ >> Waiting for STAT.LOG: another run is adding its trace."
[ -s "$dir/STAT.LOG" ] || fail "the trace was not appended"

finish
