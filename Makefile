# Set-up, demo and checks. Every target installs what it needs first.

RSCRIPT ?= Rscript
PKG := quenfold
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
# `make validate` and `make bench` write their tables to $(OUT), which git
# ignores; with RECORD=1 they also replace the committed results.
OUT ?= out
RECORD ?=

.PHONY: demo check deps docs figures install test app-test clang validate sanitize tsan valgrind fuzz bench

deps:
	$(RSCRIPT) tools/install-deps.R roxygen2

# Incremental: src/ is cleaned first only when the compiler set-up changed.
# INSTALL_OPTS go to R CMD INSTALL (--preclean forces a clean build).
INSTALL_OPTS ?=
install: deps
	$(RSCRIPT) tools/install.R $(INSTALL_OPTS)

demo: install
	$(RSCRIPT) tools/demo.R $(OUT)/demo

# Regenerates the README's figures of the demo.
figures: install
	$(RSCRIPT) tools/demo.R $(OUT)/demo man/figures

# Regenerates NAMESPACE and man/ from the roxygen comments.
docs: deps
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)'

check: deps
	bash tools/check.sh $(TARBALL)

test: install
	$(RSCRIPT) tools/run-tests.R

# The review app in a real browser (tests/browser): Debian's chromium, the
# libraries the test packages build against, shinytest2 and chromote are
# installed first, the R packages into a library of their own ($(APP_LIB)):
# they bring newer versions of testthat and its kin, which the other targets
# must not see. Screenshots go to $(OUT)/app-test; RECORD=1 copies them over
# the vignette's.
APP_TEST_DEPS := apt:chromium apt:libcurl4-openssl-dev apt:libssl-dev shinytest2 chromote
APP_LIB := $(abspath $(OUT))/app-lib
WITH_APP_LIB := mkdir -p $(APP_LIB) && R_LIBS=$(APP_LIB)
app-test: install
	$(WITH_APP_LIB) $(RSCRIPT) tools/install-deps.R $(APP_TEST_DEPS)
	$(WITH_APP_LIB) QUENFOLD_SCREENSHOTS=$(OUT)/app-test $(RSCRIPT) tools/app-test.R
ifeq ($(RECORD),1)
	cp $(OUT)/app-test/review-*.png vignettes/figures/
	@echo "recorded in vignettes/figures"
endif

# Builds and tests with clang++ instead of the default compiler.
clang: deps
	bash tools/with-makevars.sh clang $(MAKE) test

# Cross-checks against NonCompart and, at steady state, for BLQ rules and
# for urine, PKNCA (installed for this only). Each script writes its own section; they
# are joined into $(OUT)/validation/results.md, copied over
# validation/results.md with RECORD=1.
VALIDATION_PARTS := cross-check steady-state blq dose-records bioequivalence urine sparse
validate: install
	$(RSCRIPT) tools/install-deps.R NonCompart PKNCA pharmaverseadam BE pbkrtest replicateBE
	mkdir -p $(OUT)/validation
	set -e; for part in $(VALIDATION_PARTS); do \
	  VALIDATION_OUT=$(OUT)/validation $(RSCRIPT) validation/$$part.R; \
	done
	cat $(VALIDATION_PARTS:%=$(OUT)/validation/%.md) > $(OUT)/validation/results.md
	@echo "validation results: $(OUT)/validation/results.md"
ifeq ($(RECORD),1)
	cp $(OUT)/validation/results.md validation/results.md
	@echo "recorded in validation/results.md"
endif

# ASan/UBSan build: the test suite and the fuzzer, any report fails.
sanitize: deps
	bash tools/with-makevars.sh sanitize bash tools/sanitize.sh

# ThreadSanitizer: the tests of the threaded pass, any data race fails.
tsan: deps
	bash tools/with-makevars.sh tsan bash tools/tsan.sh

# valgrind: the test suite, GC torture and a small fuzz run.
valgrind: deps
	bash tools/with-makevars.sh gcc bash tools/valgrind.sh

# The fuzzer (nothing crashes) and the property tests (no wrong number).
fuzz: install
	$(RSCRIPT) tools/fuzz.R
	$(RSCRIPT) tools/properties.R

# Benchmarks: this version against the one before its round of speed work
# (BENCH_BASELINE, installed from `git archive`, which leaves the work tree
# as it is), against NonCompart and PKNCA, and its own parts. Everything it
# installs goes to libraries of its own under $(OUT): this version, the
# earlier one, the bench-only packages (and the review app's, in $(APP_LIB)),
# so that R's library is left as it is. BENCH_QUICK=1 is a smoke run of a
# few minutes; BENCH_ROUNDS and the sizes in bench/config.R can be set from
# the environment. Written to $(OUT)/bench; RECORD=1 copies results.md and
# population.png over bench/ and puts the table into the README between its
# bench markers (not from a quick run).
BENCH_BASELINE ?= 042dc25
BENCH_QUICK ?=
BENCH_CURRENT_LIB := $(abspath $(OUT))/bench-lib/current
BENCH_BASELINE_LIB := $(abspath $(OUT))/bench-lib/baseline
BENCH_DEPS_LIB := $(abspath $(OUT))/bench-lib/deps
BENCH_DEPS := bench NonCompart PKNCA future future.apply shiny nanoparquet
bench:
ifeq ($(RECORD)$(BENCH_QUICK),11)
	@echo "a quick run is not recorded: drop BENCH_QUICK=1 or RECORD=1"; exit 1
endif
	mkdir -p $(BENCH_CURRENT_LIB) $(BENCH_BASELINE_LIB) $(BENCH_DEPS_LIB) $(APP_LIB)
	$(RSCRIPT) tools/install-deps.R --lib=$(BENCH_DEPS_LIB) $(BENCH_DEPS)
	R_LIBS=$(BENCH_DEPS_LIB) $(RSCRIPT) tools/install-deps.R --lib=$(APP_LIB) $(APP_TEST_DEPS)
	R_LIBS=$(BENCH_DEPS_LIB) $(RSCRIPT) tools/install.R -l $(BENCH_CURRENT_LIB)
	R_LIBS=$(BENCH_DEPS_LIB) bash tools/install-baseline.sh $(BENCH_BASELINE) $(BENCH_BASELINE_LIB)
	R_LIBS=$(BENCH_CURRENT_LIB):$(BENCH_DEPS_LIB):$(APP_LIB) BENCH_OUT=$(OUT)/bench \
	  BENCH_QUICK=$(BENCH_QUICK) BENCH_BASELINE=$(BENCH_BASELINE) \
	  BENCH_BASELINE_LIB=$(BENCH_BASELINE_LIB) $(RSCRIPT) bench/run.R
	@echo "benchmark results: $(OUT)/bench/results.md, $(OUT)/bench/population.png"
ifeq ($(RECORD),1)
	cp $(OUT)/bench/results.md $(OUT)/bench/population.png bench/
	$(RSCRIPT) tools/record-bench.R $(OUT)/bench/readme.md README.md
	@echo "recorded in bench/results.md, bench/population.png and README.md"
endif
