// placeholder until the date and time texts land
