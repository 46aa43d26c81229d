# The two commands of the README: `make run` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all deps build programs install install-debug uninstall check test test-release test-sanitize test-thread test-fuzz fuzz fuzz-build run bench screenshot try-window clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The five programs alone, for a first run that does not wait for the tests to build.
programs: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target programs

# The quick tier while working: the unit tests alone, built and run (no tools, no
# statistical checks of whole ray sets, no sanitizers); make test runs every tier.
check: deps $(BUILD)/CMakeCache.txt
	@cmake -S . -B $(BUILD) > /dev/null  # a target added since the last build is known
	cmake --build $(BUILD) -j $(JOBS) --target unit-tests
	cd $(BUILD) && ctest -L '^unit$$' --output-on-failure -j $(JOBS)

test-release: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLUMIVA_SANITIZE=ON -DLUMIVA_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test: test-release test-sanitize test-thread test-fuzz
	@echo "make test: all passed (release tests, AddressSanitizer + UBSan, ThreadSanitizer, fuzz replays)"

# The tests of the run's worker threads under ThreadSanitizer.
TSAN_BUILD ?= build-tsan
test-thread: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVA_BENCH=OFF -DLUMIVA_GUI=OFF \
	  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target ordered_pipeline_test ray_run_test equal_flux_test form_test cli_test zemax_binary_test check_test
	bash scripts/run-tsan-tests $(addprefix $(TSAN_BUILD)/tests/,ordered_pipeline_test ray_run_test equal_flux_test form_test cli_test zemax_binary_test check_test)

# A fuzz target per parser (fuzz/), built with clang's libFuzzer and the sanitizers in a
# build tree of its own. test-fuzz replays each committed corpus and FUZZ_RUNS runs from a
# fixed seed; fuzz runs FUZZ_SECONDS each and says how to keep what it finds.
FUZZ_BUILD ?= build-fuzz
FUZZ_TARGETS := number_text_fuzz distribution_file_fuzz configuration_fuzz ray_reader_fuzz \
  tm25_fuzz read_rows_fuzz photometric_fuzz power_table_fuzz source_file_fuzz ray_join_fuzz
FUZZ_RUNS ?= 100000
FUZZ_SECONDS ?= 60
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DLUMIVA_FUZZ=ON -DLUMIVA_GUI=OFF -DLUMIVA_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	FUZZ_RUNS=$(FUZZ_RUNS) bash scripts/run-fuzz replay $(FUZZ_BUILD)/fuzz $(FUZZ_TARGETS)

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzz explore $(FUZZ_BUILD)/fuzz $(FUZZ_TARGETS)

# Opens the window on a copy of examples/ in the build folder, its numbers written with the
# regional decimal separator (which the window requires); without a display, writes a ray
# set there with the batch command.
SAMPLE = $(abspath $(BUILD))/examples
run: programs
	@$(BUILD)/cli/lumiva-sample-folder examples $(SAMPLE)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -x $(BUILD)/gui/lumiva ]; then \
	  cd $(SAMPLE) && $(abspath $(BUILD))/gui/lumiva; \
	else \
	  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running the batch generator on $(SAMPLE)"; \
	  cd $(SAMPLE) && $(abspath $(BUILD))/cli/lumiva-gen --config lumiva.cfg --seed 1 \
	    && echo "Ray set written to $(SAMPLE)/ray.dat"; \
	fi

# make install PREFIX=/opt/lumiva (default /usr/local), with DESTDIR for staging; make
# uninstall removes what the last install put there.
# make install-debug installs the same programs with their debug information, for a
# debugger or a crash report; make install strips it (92 MB of programs become a few).
PREFIX ?= /usr/local
INSTALL_STRIP ?= --strip
install: programs
	DESTDIR=$(DESTDIR) bash scripts/install $(BUILD) $(PREFIX) $(INSTALL_STRIP)
	@case ":$$PATH:" in *":$(PREFIX)/bin:"*) ;; \
	  *) echo "make install: put $(PREFIX)/bin on PATH to run the tools by name";; esac

install-debug:
	@$(MAKE) --no-print-directory install INSTALL_STRIP=

uninstall:
	@bash scripts/uninstall $(BUILD)/installed-files.txt

bench: build
	bash bench/throughput.sh $(BUILD)
	bash bench/tm25.sh $(BUILD)
	bash bench/wavelengths.sh $(BUILD)
	bash bench/source_speed.sh $(BUILD)
	bash bench/source_stages.sh $(BUILD)
	$(BUILD)/bench/false_alarm_bench
	/usr/bin/python3 bench/python_speed.py $(BUILD)

screenshot: build
	bash scripts/screenshot docs/window.png $(BUILD)

try-window: build
	bash scripts/try-window $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
