// Fixed-point toolkit operations beside native equivalents.
