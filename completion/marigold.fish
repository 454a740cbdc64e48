# fish completion for marigold, installed as
# share/fish/vendor_completions.d/marigold.fish.  Switches take their
# value without a space (-dpDIR, -hFILE), and the families -r, -t, -M,
# -C, -F and -x take several letters in one word (-rao).
#
# The same switches are in marigold.bash and _marigold (zsh); a new switch
# goes into all three.

# Long options, one "option<TAB>description" each.  A new one is added
# here, in marigold.bash and in _marigold; one that takes a value
# (--name=DIR) gets a case of its own in __marigold_long_value, and one
# that must have a value is offered with its "=" (--link=).
function __marigold_long_options
    printf '%s\t%s\n' \
        --help 'print the main help' \
        --version 'print the version' \
        --gallery 'write the gallery of the collections (--gallery=DIR)' \
        --link= 'how a picture is put into a target (copy, reflink, hard, symbolic)' \
        --relink 'make a picture in several targets one file (with --link=hard or reflink)' \
        --dry-run 'do the whole job and change nothing on disk' \
        --json 'standard output carries JSON Lines only (the journal)' \
        --runs 'list the recent runs of the current directory' \
        --undo 'undo the last run, or the run named (--undo=RUN)' \
        --empty-wastebasket 'remove wastebasket files older than DAYS days (--empty-wastebasket=DAYS, default 30)'
end

# The value of the long option in the current word, behind its "=".
function __marigold_long_value
    set -l cur (commandline -ct)
    set -l option (string split -m 1 = -- $cur)[1]
    set -l value "$(string sub -s (math (string length -- $option) + 2) -- $cur)"
    switch $option
        case --gallery
            for dir in (__fish_complete_directories "$value" '')
                printf '%s=%s\n' $option $dir
            end
        case --link
            printf '%s=%s\t%s\n' \
                $option copy 'its bytes, shared as a block clone where the file system can (default)' \
                $option reflink 'a clone of the file that holds it' \
                $option hard 'a hard link to that file' \
                $option symbolic 'further targets are relative symbolic links to the first'
        case --undo
            # A journal file, by its name or path.
            for file in $value*
                test -d $file; and set file $file/
                printf '%s=%s\n' $option $file
            end
    end
end

function __marigold_switches
    printf '%s\t%s\n' \
        -m 'move files (erase source files)' \
        -v 'more messages (verbose)' \
        -a 'check all files (regardless of extension)' \
        -l "don't write the log file" \
        -H 'write list of files you have to have.txt (no copy/move)' \
        -h 'import list of files you have (-hFILE)' \
        -s 'process single collection (-sNAME)' \
        -e 'set file extension (-exyz, instead of jpg)' \
        -b 'always delete bad files (-bN: keep those of N% of the size)' \
        -B 'ignore bad files completely' \
        -E 'remove extra files from collection (with -m)' \
        -K 'kill duplicate CSV files' \
        -L 'lowercase file names' \
        -u 'keep the letter case of CSV names' \
        -w "don't delete to wastebasket" \
        -R "don't descend into sub-directories of the source paths" \
        -T 'files written get the time of writing' \
        -D debugging \
        -_ 'keep names as written in the CSV files' \
        -p 'add a CSV-name prefix or suffix (-pAFFIX)' \
        -P 'add a CSV-name affix that is also removed (-PAFFIX)' \
        -d 'set a directory (-dpDIR, -drDIR, ...)' \
        -r reports \
        -t trading \
        -M 'model collections' \
        -C 'create/update a CSV file from a directory' \
        -F 'split the Talon Cyberclub CSV' \
        -x 'extra switches'
    __marigold_long_options
end

# The letters of family $argv[1], one "letter<TAB>description" each.
function __marigold_letters
    switch $argv[1]
        case r
            printf '%s\t%s\n' \
                M 'Ledgerwise style' C 'Ledgerwise style' \
                h 'files you have' m 'files you miss' i 'incorrect files' \
                e 'extra files' s 'summary section' a 'all five sections (hmies)' \
                A 'report all collections (even empty ones)' \
                b "brief (don't include picture descriptions)" \
                c 'perform CRC check' d 'create descript.ion for ACDSee' \
                D 'create descript.ion as hidden files' E "don't create empty reports" \
                f 'freshen reports (only those with pics copied)' \
                H 'write list of files you have to have.txt' L 'News postings check' \
                n 'add numbers of have/all to the report names' N 'News Agent filters' \
                o 'output summary to summary.txt' r 'only what this run changed (-rr)' \
                R 'recurse collection for report' S 'print verbose summary' \
                T 'create HTML tables' x 'export all missings to missing.csv' \
                X 'export missings to missing_COLLECTION.csv'
        case t
            printf '%s\t%s\n' \
                a 'make list of files to ask for' A 'ask list with a verbose name' \
                o 'make list of files to offer' O 'offer list with a verbose name' \
                m 'make list of files missing in both collections' \
                M 'missing list with a verbose name' \
                g 'copy NR files for giving (-tgNR)' G 'give with verbose names' \
                z 'put given files in zips of NR pics (-tzNR)' \
                Z 'set basename for zips (-tZname)' \
                r 'choose pics at random' b 'choose pics backwards' \
                f "fake: don't copy pics" F "fake, don't check source files" \
                w 'trade whole collections by names'
        case M
            printf '%s\t%s\n' \
                a 'create an AIS file for ACDSee 2.4' c 'create a CSV (without CRCs)' \
                C 'create a CSV (with CRCs)' p 'copy pictures that fit' \
                m 'specify model to search for (-MmNAME)' \
                n 'rename pictures to NEWNAMExxx.jpg (-MnNEWNAME)'
        case C
            printf '%s\t%s\n' \
                E 'create an E-CSV (no update)' e 'existing pics only' \
                c 'rebuild all CRCs' u 'update only CRCs' \
                a 'all files (not only jpg)' r 'recurse path'
        case F
            printf '%s\t%s\n' \
                d 'split by decade' y 'split by year' c 'split by category' \
                e 'create an E-CSV' o 'create L-Port CSV with original names' \
                n 'define CSV to split (-FnCSV_NAME)'
        case x
            printf '%s\t%s\n' \
                i 'index sub-directories of the base collection' \
                u 'list the collections the config file does not use' \
                b 'minimum name length of bad files (-xbDIGITS)'
        case H
            printf '%s\t%s\n' v 'include descriptions' b 'binary havelist have.bin'
        case K
            printf '%s\t%s\n' r 'rename all CSVs to correct names'
        case L
            printf '%s\t%s\n' e 'lowercase only file extensions'
        case d
            printf '%s\t%s\n' \
                c 'directory for CSV files' C 'CSV directory (CSVs moved by completeness)' \
                r 'directory for report files' p 'target directory for pics' \
                b 'directory for bad pics' w 'directory for the wastebasket' \
                t 'output directory for trading' s 'source directory for giving' \
                N 'output directory for News Agent filters'
    end
end

# Files of the current word that end in $argv[1] (any letter case), and
# directories to descend into.  (fish's own __fish_complete_path runs ls,
# which takes a name that begins with "-" for an option.)
function __marigold_files_ending
    set -l cur (commandline -ct)
    for file in $cur*
        if test -d $file
            echo $file/
        else if string match -q -i -- "*$argv[1]" $file
            echo $file
        end
    end
end

function __marigold_complete
    set -l cur (commandline -ct)
    if string match -q -- '--?*=*' $cur
        __marigold_long_value
    else if string match -q -- '--*' $cur
        __marigold_long_options
    else if string match -q -r -- '^-d[cCrpbwtsN]' $cur
        # A directory directly behind the switch.
        set -l prefix (string sub -l 3 -- $cur)
        set -l dir "$(string sub -s 4 -- $cur)"
        for dir in (__fish_complete_directories "$dir" '')
            printf '%s%s\n' $prefix $dir
        end
    else if string match -q -r -- '^-h.' $cur
        # A havelist file or pattern.
        set -l file "$(string sub -s 3 -- $cur)"
        for file in $file*
            test -d $file; and set file $file/
            printf '%s%s\n' -h $file
        end
    else if string match -q -r -- '^-[rtMCFxHKLd]' $cur
        set -l family (string sub -s 2 -l 1 -- $cur)
        set -l rest (string sub -s 3 -- $cur)
        # Stop behind a name (-tZgive, -MmNora, -Fnclub.csv) or behind the
        # letter of a one-letter family (-Hv, -Kr, -Le, -dp).
        if test $family = t; and string match -q -- '*Z*' $rest
            return
        else if test $family = M; and string match -q -r -- '[mn]' $rest
            return
        else if test $family = F; and string match -q -- '*n*' $rest
            return
        else if contains -- $family H K L d; and test -n "$rest"
            return
        end
        for line in (__marigold_letters $family)
            printf '%s%s\n' $cur $line
        end
        # -rH takes v, s and b behind it, -rT takes v.
        if test $family = r
            switch $cur
                case '*H'
                    printf '%s%s\t%s\n' $cur v 'havelist with descriptions' \
                        $cur s 'havelist without comments' $cur b 'binary havelist have.bin'
                case '*T'
                    printf '%s%s\t%s\n' $cur v 'verbose HTML tables'
            end
        end
    else if string match -q -- '-*' $cur
        __marigold_switches
    else
        __marigold_plain_word
    end
end

# A plain word: its place among the plain words before it, and the tools
# that change what those words are.
function __marigold_plain_word
    set -l plain 0
    set -l mode sort
    set -l words (commandline -opc)
    set -e words[1]
    for word in $words
        switch $word
            case '-t*'
                set mode trade
            case '-C*'
                set mode csv
            case '-F*'
                set mode club
            case '-*'
            case '*'
                set plain (math $plain + 1)
        end
    end
    switch $mode:$plain
        case csv:0 'club:*'
            __marigold_files_ending .csv
        case trade:0 sort:0
            __marigold_files_ending .cfg
        case 'trade:*'
            __marigold_files_ending ""
        case '*'
            __fish_complete_directories (commandline -ct) ''
    end
end

complete -c marigold -f -a '(__marigold_complete)'
