// Geometry primitives beside native equivalents.
