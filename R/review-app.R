# The review app: a Shiny front end over apply_review(). Its state is the
# table of decisions; every change re-runs the whole study through
# apply_review(), so the app and a script give the same numbers.

#' Review the terminal phases of a study in an app
#'
#' Opens a Shiny app over `fit`: a table of the profiles with their
#' terminal-phase figures, flags and notes (filtered by key, or to the
#' flagged profiles), and the chosen profile's plot, drawn as
#' [plot()][plot.quenfold_nca] draws it. A click on a sample excludes it
#' from the terminal phase, or brings it back (with "A click chooses
#' samples", it adds the sample to those the phase is fitted on); a brushed
#' time range fits the samples within it; "Reset to the rule" returns the
#' profile to the best-fit rule. Each change needs a reason, typed first,
#' and becomes a row of the table of decisions; the whole study is then
#' analysed again with [apply_review()], and the table, the plot, the
#' figures and the study's summary show the result at once.
#'
#' The "Files" tab saves the decisions to a CSV or YAML file in `dir` and
#' loads them back ([write_decisions()]), writes the R code that remakes the
#' reviewed result from the original data ([review_code()]) and writes the
#' result's tables and PP dataset with [write_outputs()]. A decisions file
#' that names profiles or samples `fit` does not have is refused with its
#' reason, and nothing changes.
#'
#' @param fit A result of [nca()].
#' @param decisions `NULL`, or decisions to start from: a table or the path
#'   of a decisions file, as [apply_review()] takes them.
#' @param dir The folder the "Files" tab writes to.
#' @param outputs Arguments of [write_outputs()] for the "Files" tab, such
#'   as `list(cdisc = list(studyid = "QF-01"))`; `by` defaults to the groups
#'   of the result's summary.
#' @param launch.browser Passed to [shiny::runApp()].
#' @return `review()` returns, when "Done" is pressed, the reviewed result
#'   (its decisions in [review_decisions()]); `review_app()` the app, a
#'   [shiny::shinyApp()] object.
#' @seealso [apply_review()], [lambda_z_control()].
#' @examples
#' \dontrun{
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' reviewed <- review(fit)
#' review_decisions(reviewed)
#' }
#' @export
review <- function(fit, decisions = NULL, dir = ".", outputs = list(),
                   launch.browser = interactive()) {
  app <- review_app(fit, decisions, dir, outputs)
  shiny::runApp(app, launch.browser = launch.browser)
}

#' @rdname review
#' @export
review_app <- function(fit, decisions = NULL, dir = ".", outputs = list()) {
  if (!requireNamespace("shiny", quietly = TRUE)) {
    abort_arg("review() needs the shiny package: install.packages(\"shiny\").")
  }
  check_fit(fit)
  require_samples(attr(fit, "record"), "fit", "a review")
  dir <- check_string(dir, "dir")
  # Refused here, before the app opens, if they do not apply.
  start <- if (is.null(decisions)) empty_decisions(fit) else {
    decisions <- as_decisions(decisions, fit)
    apply_review(fit, decisions)
    decisions
  }
  if (!is.list(outputs) || (length(outputs) > 0 && is.null(names(outputs)))) {
    abort_arg("`outputs` must be a named list of arguments of write_outputs().")
  }
  shiny::shinyApp(review_ui(fit, dir), review_server(fit, start, dir, outputs))
}

# The figures of the chosen profile, and those of the table of profiles.
review_figures <- c("LAMZMTD", "LAMZNPT", "LAMZ", "LAMZHL", "R2ADJ", "LAMZLL",
                    "LAMZUL", "AUCIFO", "AUCPEO")
review_table_figures <- c("LAMZMTD", "LAMZNPT", "LAMZHL", "R2ADJ", "AUCPEO")
# The summary's parameters: those the terminal phase changes, beside the
# observed ones.
review_summary <- c("CMAX", "AUCLST", "LAMZHL", "AUCIFO", "AUCPEO", "CLFO", "CLO",
                    "VZFO", "VZO")

# Files the "Files" tab writes into `dir`.
review_files <- list(code = "review.R", outputs = "review-outputs")

review_ui <- function(fit, dir) {
  by <- attr(fit, "nca")$by
  filters <- lapply(seq_along(by), function(i) {
    shiny::selectInput(paste0("filter_", i), by[[i]], multiple = TRUE,
                       choices = sort(unique(format_values(fit[[by[[i]]]]))))
  })
  shiny::fluidPage(
    shiny::titlePanel("Terminal-phase review"),
    shiny::fluidRow(
      shiny::column(5,
        shiny::checkboxInput("flagged_only", "Flagged, or without a terminal phase"),
        filters,
        shiny::selectInput("profile", "Profile", choices = NULL, width = "100%"),
        shiny::actionButton("previous", "Previous"),
        shiny::actionButton("next_profile", "Next"),
        # One line a profile: the table scrolls rather than wraps its notes.
        shiny::tags$style("#profiles td { white-space: nowrap; }"),
        shiny::div(style = paste("max-height: 520px; overflow: auto; margin-top: 8px;",
                                 "font-size: 85%"),
                   shiny::tableOutput("profiles")),
        shiny::textOutput("table_note")
      ),
      shiny::column(7, shiny::tabsetPanel(id = "tabs",
        shiny::tabPanel("Profile",
          shiny::plotOutput("plot", height = "420px", click = "plot_click",
                            brush = shiny::brushOpts("plot_brush", direction = "x",
                                                     resetOnNew = TRUE,
                                                     # not while the mouse pauses mid-drag
                                                     delay = 1000)),
          shiny::fluidRow(
            shiny::column(4, shiny::checkboxInput("log", "Log scale", TRUE)),
            shiny::column(8, shiny::radioButtons(
              "click_mode", NULL, inline = TRUE,
              choices = c("A click excludes a sample" = "exclude",
                          "A click chooses samples" = "include")))),
          shiny::textInput("reason", "Reason for the next change", width = "100%"),
          shiny::actionButton("reset", "Reset to the rule"),
          shiny::actionButton("undo", "Undo the last decision"),
          shiny::tags$p(shiny::textOutput("status")),
          shiny::tableOutput("figures"),
          shiny::tags$p(shiny::textOutput("study")),
          shiny::h4("Decisions"),
          shiny::tableOutput("decisions")),
        shiny::tabPanel("Summary", shiny::div(style = "overflow-x: auto",
                                              shiny::tableOutput("summary"))),
        shiny::tabPanel("Files",
          shiny::p("Files are written to ", shiny::code(normalizePath(dir, mustWork = FALSE))),
          shiny::textInput("decisions_file", "Decisions file",
                           value = "review-decisions.csv"),
          shiny::actionButton("save", "Save decisions"),
          shiny::actionButton("load", "Load decisions"),
          shiny::tags$hr(),
          shiny::actionButton("save_code", paste("Write the R code to", review_files$code)),
          shiny::actionButton("save_outputs",
                              paste("Write tables and PP to", review_files$outputs)),
          shiny::tags$hr(),
          shiny::actionButton("done", "Done: return the reviewed result"))
      ))
    )
  )
}

review_server <- function(fit, start, dir, outputs) {
  by <- attr(fit, "nca")$by
  labels <- vapply(seq_len(nrow(fit)), function(i) {
    describe_profile(unclass(fit)[by], i)
  }, "")
  own_choices <- profiles_with_choices(fit)
  time_unit <- attr(fit, "nca")$units$time %||% NA
  time_text <- function(time) with_space(format(time, digits = 6), time_unit)
  function(input, output, session) {
    first <- reviewed_quietly(fit, start)
    state <- shiny::reactiveVal(list(decisions = start, fit = first$fit))
    status <- shiny::reactiveVal(paste(first$warnings, collapse = " "))
    # The decisions before each change, for "Undo".
    history <- list()
    # A change of decisions takes effect only when the whole study can be
    # analysed with it; otherwise the reason is shown and nothing changes.
    change <- function(decisions, done, undoing = FALSE) {
      result <- tryCatch(reviewed_quietly(fit, decisions),
                         quenfold_error = function(e) e)
      if (inherits(result, "error")) {
        status(conditionMessage(result))
        return(invisible(FALSE))
      }
      if (!undoing) history[[length(history) + 1L]] <<- state()$decisions
      state(list(decisions = decisions, fit = result$fit))
      status(paste(c(done, result$warnings), collapse = " "))
      invisible(TRUE)
    }
    # A decision that clears the chosen profile's flag leaves it listed; a
    # change of the filters lists what they keep.
    last_filters <- NULL
    shown <- shiny::reactive({
      filters <- filter_values(input, by)
      rows <- shown_profiles(state()$fit, filters)
      current <- shiny::isolate(suppressWarnings(as.integer(input$profile)))
      if (identical(filters, last_filters) && length(current) == 1 &&
          !is.na(current) && !current %in% rows) {
        rows <- sort(c(rows, current))
      }
      last_filters <<- filters
      rows
    })
    selected <- shiny::reactive({
      row <- suppressWarnings(as.integer(input$profile))
      shiny::req(length(row) == 1, !is.na(row), row >= 1, row <= nrow(fit))
      row
    })
    # The choices are sent again only when the rows shown change, not with
    # every decision.
    listed_choices <- NULL
    shiny::observe({
      rows <- shown()
      if (identical(rows, listed_choices)) return()
      listed_choices <<- rows
      current <- shiny::isolate(input$profile)
      chosen <- if (!is.null(current) && current %in% rows) current else rows[1]
      shiny::updateSelectInput(session, "profile",
                               choices = stats::setNames(as.character(rows), labels[rows]),
                               selected = chosen)
    })
    step <- function(by_rows) {
      rows <- shown()
      at <- match(selected(), rows)
      if (length(rows) == 0 || is.na(at)) return()
      next_at <- min(max(at + by_rows, 1L), length(rows))
      shiny::updateSelectInput(session, "profile", selected = as.character(rows[next_at]))
    }
    shiny::observeEvent(input$previous, step(-1L))
    shiny::observeEvent(input$next_profile, step(1L))

    layers <- shiny::reactive(review_layers(state()$fit, selected(), isTRUE(input$log)))
    samples <- shiny::reactive(pickable_samples(layers()))
    keys_of <- function(row) lapply(unclass(fit)[by], function(k) as_plain_key(k)[row])
    decide <- function(decision, done, base = state()$decisions) {
      if (!nzchar(trimws(input$reason %||% ""))) {
        status("Type the reason for this change first.")
        return(invisible(FALSE))
      }
      decision$reason <- trimws(input$reason)
      row <- new_decision(keys_of(selected()), decision)
      if (change(rbind_decisions(base, row), done)) {
        shiny::updateTextInput(session, "reason", value = "")
      }
    }
    shiny::observeEvent(input$plot_click, {
      hit <- shiny::nearPoints(samples(), input$plot_click, xvar = "time",
                               yvar = "conc", threshold = 12, maxpoints = 1)
      if (nrow(hit) == 0) return()
      decisions <- state()$decisions
      # A decision is withdrawn only while it holds: a later reset or range
      # may have ended it.
      holds <- hit$label %in% style_label(click_effects[[input$click_mode]])
      same <- holds & decision_rows(decisions, keys_of(selected()), by,
                                    input$click_mode, hit$time)
      when <- paste(time_text(hit$time), "after dose")
      if (any(same)) {
        change(decisions[!same, , drop = FALSE],
               sprintf("Decision on the sample at %s withdrawn.", when))
      } else if (input$click_mode == "exclude" &&
                 hit$label == style_label("lambda_z_excluded")) {
        status(paste("That sample is excluded by the result's own settings:",
                     "reset the profile to the rule to bring it back."))
      } else {
        decide(list(action = input$click_mode, time = hit$time),
               sprintf("Sample at %s: %s.", when, input$click_mode))
      }
    })
    shiny::observeEvent(input$plot_brush, {
      brush <- input$plot_brush
      inside <- samples()$time[samples()$time >= brush$xmin &
                                 samples()$time <= brush$xmax]
      if (length(inside) < 2) {
        status("Brush a range holding at least two samples.")
        return()
      }
      decide(list(action = "range", start = min(inside), end = max(inside)),
             sprintf("Terminal phase from %s to %s.", time_text(min(inside)),
                     time_text(max(inside))))
    })
    shiny::observeEvent(input$reset, {
      row <- selected()
      decisions <- state()$decisions
      ours <- decision_rows(decisions, keys_of(row), by)
      kept <- decisions[!ours, , drop = FALSE]
      # The result's own choices for the profile need a decision to undo.
      if (own_choices[[row]]) {
        decide(list(action = "reset"), "Profile reset to the rule.", base = kept)
      } else {
        change(kept, "Profile reset to the rule.")
      }
    })
    shiny::observeEvent(input$undo, {
      if (length(history) == 0) return(status("No decision to undo."))
      before <- history[[length(history)]]
      if (change(before, "Last change undone.", undoing = TRUE)) {
        history[[length(history)]] <<- NULL
      }
    })

    review_file_events(input, state, status, change, fit, dir, outputs)

    review_views(input, output, state, status, shown, selected, layers, by)
    shiny::exportTestValues(decisions = review_decisions(state()$fit),
                            LAMZ = state()$fit$LAMZ[selected()])
  }
}

# What the app shows of the state: the plot, the tables of profiles,
# figures and decisions, the study's line and its summary.
review_views <- function(input, output, state, status, shown, selected, layers, by) {
  output$status <- shiny::renderText(status())
  output$plot <- shiny::renderPlot(draw_review_plot(layers(), isTRUE(input$log)),
                                   res = 96)
  listed <- shiny::reactive(table_window(shown(), selected()))
  output$profiles <- shiny::renderTable(
    profile_table(state()$fit, listed(), selected(), by), na = "", striped = TRUE)
  output$table_note <- shiny::renderText({
    if (length(listed()) < length(shown())) {
      sprintf("%d of the %d profiles shown, around the chosen one.",
              length(listed()), length(shown()))
    }
  })
  output$study <- shiny::renderText(study_line(state()$fit))
  output$figures <- shiny::renderTable(
    figure_table(state()$fit, selected()), na = "")
  output$decisions <- shiny::renderTable(decision_view(review_decisions(state()$fit)),
                                         na = "")
  output$summary <- shiny::renderTable(
    format(summary(state()$fit, parameters = intersect(review_summary,
                                                       names(state()$fit))),
           layout = "report"), na = "")
}

# The Files tab and "Done": decisions saved and loaded (a file that does not
# apply changes nothing), the code and the outputs written, into `dir`.
review_file_events <- function(input, state, status, change, fit, dir, outputs) {
  file_in_dir <- function(name) file.path(dir, basename(name))
  shiny::observeEvent(input$save, {
    file <- file_in_dir(input$decisions_file)
    done <- tryCatch({
      # The decisions of a result reviewed before the app opened come first.
      decisions <- review_decisions(state()$fit)
      write_decisions(decisions, file)
      sprintf("%s saved to %s.", decisions_count(nrow(decisions)), file)
    }, error = conditionMessage)
    status(done)
  })
  shiny::observeEvent(input$load, {
    file <- file_in_dir(input$decisions_file)
    loaded <- tryCatch(as_decisions(read_decisions(file), fit),
                       quenfold_error = function(e) e)
    if (inherits(loaded, "error")) {
      return(status(paste("Not loaded:", conditionMessage(loaded))))
    }
    loaded <- after_earlier(loaded, review_decisions(fit))
    if (!change(loaded, sprintf("%s loaded from %s.", decisions_count(nrow(loaded)), file))) {
      status(paste("Not loaded:", status()))
    }
  })
  shiny::observeEvent(input$save_code, {
    file <- file_in_dir(review_files$code)
    status(tryCatch({
      writeLines(review_code(state()$fit), file)
      sprintf("R code written to %s.", file)
    }, error = conditionMessage))
  })
  shiny::observeEvent(input$save_outputs, {
    folder <- file_in_dir(review_files$outputs)
    done <- tryCatch({
      written <- write_review_outputs(state()$fit, folder, outputs)
      sprintf("%d files written to %s.", length(written), folder)
    }, error = conditionMessage)
    status(done)
  })
  shiny::observeEvent(input$done, shiny::stopApp(state()$fit))
}

# The decisions of a file saved by the app, less those `fit` was reviewed
# with before the app opened, which it holds already.
after_earlier <- function(loaded, earlier) {
  n <- nrow(earlier)
  if (n == 0 || nrow(loaded) < n) return(loaded)
  head <- loaded[seq_len(n), names(earlier), drop = FALSE]
  if (!identical(as.list(head), as.list(earlier))) return(loaded)
  loaded[-seq_len(n), , drop = FALSE]
}

decisions_count <- function(n) sprintf("%d decision%s", n, if (n == 1) "" else "s")

# The result of the decisions and the warnings of its analysis, which the
# app shows; the messages of the first analysis are not repeated.
reviewed_quietly <- function(fit, decisions) {
  warnings <- character(0)
  result <- withCallingHandlers(
    suppressMessages(apply_review(fit, decisions)),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(fit = result, warnings = warnings)
}

# The study's outputs, summarised within the groups its summary keeps apart
# unless `outputs` says otherwise.
write_review_outputs <- function(fit, folder, outputs) {
  arguments <- utils::modifyList(list(by = attr(summary(fit), "by")), outputs)
  do.call(write_outputs, c(list(fit, folder, overwrite = TRUE), arguments))
}


# How a sample is drawn while a decision of each click mode holds.
click_effects <- list(exclude = "lambda_z_excluded",
                      include = c("lambda_z", "blq_lambda_z"))

# The rows the table lists: all those shown, or as many around the chosen
# one, so that a large study's table stays quick to draw.
review_table_rows <- 100L

table_window <- function(rows, selected) {
  if (length(rows) <= review_table_rows) return(rows)
  at <- match(selected, rows, nomatch = 1L)
  first <- min(max(at - review_table_rows %/% 2L, 1L),
               length(rows) - review_table_rows + 1L)
  rows[seq.int(first, length.out = review_table_rows)]
}

# What the study's figures come to, in a line that follows every decision:
# profiles with a terminal phase, flagged ones, and the half-life and
# AUCIFO over the study.
study_line <- function(fit) {
  units <- unit_table(fit)
  unit_of <- function(code) units$unit[match(code, units$PPTESTCD)]
  lambda_z <- fit[["LAMZ"]] %||% rep(NA_real_, nrow(fit))
  parts <- sprintf("%d of %d profiles with a terminal phase", sum(!is.na(lambda_z)),
                   nrow(fit))
  if (any(flag_registry$code %in% names(fit))) {
    parts <- c(parts, sprintf("%d flagged", sum(flagged_rows(fit) %in% TRUE)))
  }
  half_life <- fit[["LAMZHL"]]
  if (any(!is.na(half_life))) {
    parts <- c(parts, paste("median t\u00bd", with_space(
      format_significant(stats::median(half_life, na.rm = TRUE), 3), unit_of("LAMZHL"))))
  }
  auc <- fit[["AUCIFO"]]
  if (any(auc > 0, na.rm = TRUE)) {
    positive <- auc[!is.na(auc) & auc > 0]
    parts <- c(parts, sprintf("geometric mean AUCIFO %s (n = %d)", with_space(
      format_significant(exp(mean(log(positive))), 3), unit_of("AUCIFO")), length(positive)))
  }
  paste0("Study: ", paste(parts, collapse = "; "), ".")
}

# The filters as the inputs set them: flagged only, and the values chosen
# for each key.
filter_values <- function(input, by) {
  list(flagged_only = isTRUE(input$flagged_only),
       keys = lapply(seq_along(by), function(i) input[[paste0("filter_", i)]]))
}

# Rows of `fit` that the filters keep.
shown_profiles <- function(fit, filters) {
  keep <- rep(TRUE, nrow(fit))
  if (filters$flagged_only) {
    keep <- flagged_rows(fit) | is.na(fit[["LAMZ"]] %||% NA_real_)
  }
  by <- attr(fit, "nca")$by
  for (i in seq_along(by)) {
    chosen <- filters$keys[[i]]
    if (length(chosen) > 0) keep <- keep & format_values(fit[[by[[i]]]]) %in% chosen
  }
  which(keep)
}

# A decisions row for the profile of `keys`.
new_decision <- function(keys, decision) {
  fields <- list(action = NA_character_, time = NA_real_, start = NA_real_,
                 end = NA_real_, reason = NA_character_)
  fields[names(decision)] <- decision
  structure(c(keys, fields), class = "data.frame", row.names = 1L)
}

# Which decisions are about the profile of `keys`: all of them, or those of
# one action on the sample at `time`.
decision_rows <- function(decisions, keys, by, action = NULL, time = NULL) {
  mine <- !is.na(match_keys(decisions[by], keys, by, nrow(decisions)))
  if (is.null(action)) return(mine)
  mine & decisions$action == action & !is.na(decisions$time) &
    abs(decisions$time - time) <= contract()$time_tolerance
}

profile_table <- function(fit, rows, selected, by) {
  if (length(rows) == 0) return(data.frame(profiles = "none shown"))
  figures <- intersect(c(review_table_figures, flag_registry$code), names(fit))
  table <- format(fit[rows, c(by, figures)], digits = 3)
  reasons <- fit_reasons(fit, "LAMZ")
  note <- reasons$reason[match(rows, reasons$row)]
  cbind(data.frame(` ` = ifelse(rows == selected, "\u25b6", ""), check.names = FALSE),
        table, note = ifelse(is.na(note), "", note))
}

figure_table <- function(fit, row) {
  figures <- intersect(review_figures, names(fit))
  with_units_row(format(fit[row, figures, drop = FALSE], digits = 4), fit)
}

decision_view <- function(decisions) {
  if (nrow(decisions) == 0) return(data.frame(decisions = "none yet"))
  view <- decisions
  for (column in decision_times) {
    times <- view[[column]]
    view[[column]] <- ifelse(is.na(times), "", format(times, digits = 6, trim = TRUE))
  }
  view
}
