# Every faulty or hostile copy of the test server (faulty_server.cpp) the tests build, with what
# `norvhost check` must say of it, each line written here once. ../CMakeLists.txt builds the copies
# (and described_none, the correct one with a server description beside it), writes the tables the
# native tests read (test_server_copies.h) and makes the emulator runs' patterns from the same lines.
#
# In an expected line, @crash@ stands for the name of the crash, @timeout@ for the --timeout of the
# run, @entry@ for the stage that first asks a bound library for its class (on 32-bit x86 the
# stack balance, played first), @kept@ for an address-space limit the library cannot lift (an
# emulator may lift it on its own) and @n@ for any number. Lines hold text as the report's text form
# shows it: a control character of a library's output is written as \xHH.

# The test server's class, which the validator cannot recognise and must be told.
set(test_server_class {6E6F7276-00FA-4000-8000-6661756C7401})
set(test_server_interface {6E6F7276-00FA-4000-8000-6661756C7402})
set(test_server_class_code 55)

# test_server_fault(NAME [FAULT]): faulty_NAME, built with FAULTY_<FAULT>=1 (none: the correct
# server). Mistakes a server author could make; the native tests hold what the validator says of
# them (check_test.cpp, describe_test.cpp).
test_server_fault(none)
test_server_fault(leak LEAK)
test_server_fault(class_code CLASS_CODE)
test_server_fault(counted_factory COUNTED_FACTORY)
test_server_fault(clone_count CLONE_COUNT)
test_server_fault(query_out QUERY_OUT)
test_server_fault(null_id NULL_ID)
# In the class's own slot Evaluate, or in Clone's copy of the block: found only with the server
# description the build writes beside described_none.
test_server_fault(evaluate_crash EVALUATE_CRASH)
test_server_fault(evaluate_null_out EVALUATE_NULL_OUT)
test_server_fault(clone_block CLONE_BLOCK)
# Request (slot 8) implemented without its argument: under the 32-bit loader it leaves the stack
# four bytes off, which the stack-balance check must name, playing nothing after it.
test_server_fault(short_slot SHORT_SLOT)

# test_server_run(SERVER [SUFFIX] [ARGUMENTS words...] EXIT code [WHERE x86_windows] LINES line...):
# `norvhost check` on SERVER, told the class, with ARGUMENTS: it must end with exit code EXIT and
# print each line. The native tests play each run (check_test.cpp); the cross builds play each under
# their emulator as the ctest norvhost_SERVER[SUFFIX]. WHERE x86_windows: only on 32-bit Windows.
set(guards "FAIL the host's memory guards: expected intact, every request within the caps, got")
# Memory the host hands out, misused.
test_server_fault(hostile_overrun OVERRUN)
test_server_run(hostile_overrun EXIT 1 LINES
  "${guards} bytes past the end of a @n@-byte block from CreateInstance(outer object) were written")
test_server_fault(hostile_double_free DOUBLE_FREE)
test_server_run(hostile_double_free EXIT 1 LINES
  "FAIL no bad frees: expected 0, got 1"
  "${guards} a @n@-byte block from DllGetClassObject for IUnknown was freed twice")
test_server_fault(hostile_huge_allocation HUGE_ALLOCATION)
test_server_run(hostile_huge_allocation EXIT 1 LINES
  "${guards} a request for 4294967295 bytes in DllInitNorvCom was refused: over the cap on one block")
# A smaller cap catches smaller requests: the faulty server's factory takes 8 or 16 bytes.
test_server_run(hostile_huge_allocation _small_cap ARGUMENTS --max-block 4 EXIT 1 LINES
  "a request for @n@ bytes in DllGetClassObject was refused: over the cap on one block")
# The thread contract broken: an object count kept without a lock.
test_server_fault(hostile_race RACE)
test_server_run(hostile_race EXIT 1 LINES
  "FAIL threads: back at rest after 4 threads: expected last Releases 0 0, DllCanUnloadNow S_OK, 0 live blocks, memory intact, got last Releases 0 0, DllCanUnloadNow S_FALSE")
# One thread cannot race with itself.
test_server_run(hostile_race _one_thread ARGUMENTS --threads 1 --stress 0 EXIT 0 LINES
  "total: @n@ passed, 0 failed")
# A fault that shows only for some argument values: the random conversations find it, and the seed
# replays the same conversation, to the call, on every platform.
test_server_fault(hostile_request_value REQUEST_VALUE)
test_server_run(hostile_request_value ARGUMENTS --stress 40 --seed 2026 EXIT 1 LINES
  "seed: 2026 (--seed 2026 plays the same random conversations)"
  "FAIL random stress: 40 conversations: expected every answer documented, every count at rest, memory intact, got 2 failed; conversation 9: an undocumented report, code 4242 (after 13 calls) (replay with --seed 2026)")
# The stack balance under the 32-bit loader, on the correct server and on the short slot.
test_server_run(faulty_none _stack_balance ARGUMENTS --verbose EXIT 0 WHERE x86_windows LINES
  "PASS stack balance: IComponent::Request (slot 8)")
test_server_run(faulty_short_slot _stack_balance EXIT 1 WHERE x86_windows LINES
  "FAIL stack balance: IComponent::Request (slot 8): expected pops 8 bytes, got pops 4 bytes"
  "FAIL the rest of the conversation: expected played once every call balances the stack, got not played")

# test_server_hostile(NAME POINT ACT [LINUX] [FAIL check expected got] [ENDED how] [LAST line]
#                     [OUTPUT line...]): hostile_NAME, built with HOSTILE_AT=HOSTILE_<POINT> and
# HOSTILE_DOES=HOSTILE_<ACT> (hostile_acts.h): what a validator meets in a stranger's library and
# must report as a failed check, never as its own end. Checked among the real servers in one run,
# natively (isolation_test.cpp) and under the emulators (norvhost_check_hostile). FAIL: its first
# failed check; ENDED: how its run ended early, where that is not the first failure; LAST: its last
# check; OUTPUT: what it printed, line by line. LINUX: an act on what only Linux has (descriptors,
# sessions, signals, resource limits), or a crash in a static destructor at exit, which Wine's
# loader does not report as the process's end. A copy without FAIL is built for a test of its own.
set(ended "complete run" "every check played to the end")
set(create "CreateInstance(primary interface)")
set(at_exit "at exit, after the end of the checks (last stage begun:")
# A copy that binds: its answers are the test server's, not those of the class it poses as.
set(binds "default sunColour" "kind 0 rgb (65536, 0, 0)" "kind 1 rgb (2, 0, 0)")
test_server_hostile(crash_entry ENTRY CRASH FAIL ${ended} "crashed: @crash@ during @entry@")
test_server_hostile(crash_slot CREATE CRASH FAIL ${ended} "crashed: @crash@ during ${create}")
test_server_hostile(endless_loop CREATE LOOP
  FAIL ${ended} "timed out after @timeout@ s during ${create}")
test_server_hostile(exit_in_call CREATE EXIT FAIL ${ended} "exited with status 0 during ${create}")
test_server_hostile(refuses_primary CREATE REFUSE
  FAIL "CreateInstance primary interface" "S_OK with an object" "E_NOINTERFACE with null")
test_server_hostile(prints BIND PRINT FAIL ${binds}
  OUTPUT [[{"hostile": "a server's own output"]] "hostile: on standard error")
# The deadline holds in the tool's own process group.
test_server_hostile(joins_group CREATE JOIN_GROUP
  FAIL ${ended} "timed out after @timeout@ s during ${create}")
# The end of a run is checked: a crash after the last message, or after a stray end.
test_server_hostile(crashes_at_exit BIND CRASH_AT_EXIT LINUX FAIL ${binds}
  ENDED "crashed: @crash@ ${at_exit} unload the library)")
test_server_hostile(ends_early CREATE END_EARLY
  FAIL ${ended} "crashed: @crash@ ${at_exit} ${create})")
test_server_hostile(floods CREATE FLOOD FAIL ${ended}
  "sent more than 10000 messages or 8 MiB on its channel, and was ended during ${create}")
test_server_hostile(touches BIND TOUCH FAIL ${binds} OUTPUT "hostile: filled 128 MiB")
test_server_hostile(leaves_helper BIND HELPER LINUX FAIL ${binds})
test_server_hostile(address_space BIND ADDRESS_SPACE LINUX FAIL ${binds}
  OUTPUT "hostile: address-space limit @kept@" "hostile: mapping refused")
# A check the library sent itself is one more than the child made.
test_server_hostile(inherited BIND INHERITED LINUX FAIL ${binds}
  LAST "FAIL every check as made: expected @n@ checks, as the child made them, got @n@ on its channel"
  OUTPUT [[hostile: \x1B[1A\x1B[2Kerased\x07]])
test_server_hostile(closes_channel CREATE CLOSE_CHANNEL LINUX
  FAIL ${ended} "closed its message channel during ${create}, then exited with status 0")
test_server_hostile(stops CREATE STOP LINUX
  FAIL ${ended} "still stopped at the time limit of @timeout@ s during ${create}")
# Leaves its helper, then loops: for the test of a tool ended by a signal.
test_server_hostile(helper_hangs BIND HELPER_HANG LINUX)
