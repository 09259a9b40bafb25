Default
