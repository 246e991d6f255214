#pragma once
// Turns the visible part of a trace into a short polyline: per pixel column at most its first, lowest, highest
// and last point, which draws the same picture as every point would. Cost is one pass over the visible points
// plus two binary searches, whatever the trace's size.
#include <vector>

#include <QPointF>

#include "Unit1/TraceData.h"

struct PlotMapping {
  double xMin = 0;  // milliseconds at the plot's left and right edges
  double xMax = 1;
  double left = 0;  // the plot rectangle in pixels
  double right = 1;
  double top = 0;
  double bottom = 1;
  double yMin = 0;  // values at the bottom and top edges
  double yMax = 1;
};

// Fills `out` with the polyline of the points in [xMin, xMax] and the neighbour on each side (cut at the plot's
// edge, so the line leaves the plot where it should and no coordinate grows huge).
void ReduceTrace(const TraceData& data, const PlotMapping& map, std::vector<QPointF>& out);
