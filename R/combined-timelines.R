# Results cut by their dose records each hold their own table of dose
# events, into which their samples point by position (the event column of
# the record). Combined, the distinct tables are joined end to end, and
# each part's pointers move past the tables before its own; parts of one
# result share its table.

# The timeline of the combined `parts`, the offset of each part's events
# and the dose records they were cut by; NULL without dose records.
combined_timeline <- function(parts) {
  infos <- lapply(parts, attr, "nca")
  timelines <- lapply(infos, `[[`, "timeline")
  if (is.null(timelines[[1]])) return(NULL)
  slot <- distinct_slots(timelines)
  distinct <- timelines[!duplicated(slot)]
  sizes <- vapply(distinct, function(t) length(t$events$dose_time), integer(1))
  starts <- cumsum(c(0L, sizes))[seq_along(distinct)]
  doses <- lapply(infos[!duplicated(slot)], function(i) i$given_arguments$doses)
  list(timeline = list(event = timelines[[1]]$event,
                       events = joined_events(lapply(distinct, `[[`, "events"))),
       offsets = starts[slot],
       doses = if (!is.null(doses[[1]])) unique(do.call(rbind, unname(doses))))
}

# For each timeline, the number of the first identical one among them.
distinct_slots <- function(timelines) {
  slot <- seq_along(timelines)
  for (i in seq_along(timelines)[-1L]) {
    for (j in seq_len(i - 1L)) {
      if (slot[[j]] == j && identical(timelines[[i]], timelines[[j]])) {
        slot[[i]] <- j
        break
      }
    }
  }
  match(slot, unique(slot))
}

# Tables of dose events end to end, a field one lacks NA in its events.
joined_events <- function(tables) {
  fields <- unique(unlist(lapply(tables, names)))
  sizes <- vapply(tables, function(t) length(t$dose_time), integer(1))
  stats::setNames(lapply(fields, function(field) {
    holder <- Find(function(t) !is.null(t[[field]]), tables)[[field]]
    do.call(c, Map(function(t, n) t[[field]] %||% rep(holder[NA_integer_], n),
                   tables, sizes))
  }), fields)
}

# The settings of the combined result, and its records' pointers into its
# joined table of events.
with_combined_timeline <- function(info, records, combined) {
  if (is.null(combined)) return(list(info = info, records = records))
  info$timeline <- combined$timeline
  if (!is.null(info$arguments)) info$arguments$timeline <- combined$timeline
  if (!is.null(combined$doses)) info$given_arguments$doses <- combined$doses
  event <- combined$timeline$event
  records <- Map(function(record, offset) {
    if (offset > 0 && !is.null(record$columns[[event]])) {
      record$columns[[event]] <- record$columns[[event]] + offset
    }
    record
  }, records, combined$offsets)
  list(info = info, records = records)
}
